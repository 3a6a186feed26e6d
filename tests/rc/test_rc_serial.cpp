// Serial line and 3964R keywords: checked and stored alike by every server.
#include <functional>

#include "rc_fixture.h"
#include "sim_keywords.h"

namespace {

struct serial_case {
    const char* name;
    std::vector<std::string> lines;  // read after "DEBUG 1"
    // Says whether the read must end with a nonzero result; the exact value is not compared.
    bool bad;
    const char* output;              // squeezed stdout after the DEBUG echo
    // Runs after the read and looks at the settings it left behind. In most rows with an error it
    // expects the default, which shows that a refused value is not stored.
    std::function<void()> check;
};

const serial_case cases[] = {
    {"defaults", {}, false, "", [] {
         // With no further lines these are the values before any keyword changes them. The error
         // rows below rely on them, for example 220 for ZVZ and 2000 for QVZ.
         EXPECT_EQ(rc_baud, 9600);
         EXPECT_EQ(rc_parity, 'E');
         EXPECT_EQ(rc_flow, 'N');
         EXPECT_EQ(rc_zvz, 220);
         EXPECT_EQ(rc_qvz, 2000);
         EXPECT_EQ(rc_bwz, 4000);
         EXPECT_EQ(rc_mmode, 0);
         EXPECT_EQ(rc_tds, 6);
         EXPECT_EQ(rc_tdr, 6);
         EXPECT_TRUE(rc_bcc);
         EXPECT_FALSE(rc_mpi2qx);
     }},
    {"BAUD 19200", {"BAUD 19200"}, false, "Baudrate set to 19200", [] { EXPECT_EQ(rc_baud, 19200); }},
    {"BAUD 300", {"BAUD 300"}, true, "ERROR line 2: BAUD 300\nERROR >>>>>>> BAUD illegal value 300",
     [] { EXPECT_EQ(rc_baud, 9600); }},
    {"BAUD 115200 outside the simulator", {"BAUD 115200"}, false, "Baudrate set to 115200",
     [] { EXPECT_EQ(rc_baud, 115200); }},
    {"PARITY ODD", {"PARITY ODD"}, false, "Parity set to ODD", [] { EXPECT_EQ(rc_parity, 'O'); }},
    {"PARITY N", {"PARITY N"}, false, "Parity set to N", [] { EXPECT_EQ(rc_parity, 'N'); }},
    {"PARITY X", {"PARITY X"}, true, "ERROR line 2: PARITY X\nERROR >>>>>>> PARITY illegal value X",
     [] { EXPECT_EQ(rc_parity, 'E'); }},
    {"FLOW ON", {"FLOW ON"}, false, "Flow control set to ON", [] { EXPECT_EQ(rc_flow, 'Y'); }},
    {"FLOW YES", {"FLOW YES"}, true, "ERROR line 2: FLOW YES\nERROR >>>>>>> FLOW illegal value YES",
     [] { EXPECT_EQ(rc_flow, 'N'); }},
    {"ZVZ then smaller QVZ", {"ZVZ 50", "QVZ 100"}, false, "ZVZ set to 50ms\nQVZ set to 100ms", [] {
         // The order of the two lines matters: QVZ is compared with the ZVZ in force when its line
         // is read. After ZVZ 50 a QVZ of 100 passes, while the next row refuses the same 100
         // against the default 220. Equal values are refused too.
         EXPECT_EQ(rc_zvz, 50);
         EXPECT_EQ(rc_qvz, 100);
     }},
    {"QVZ not above ZVZ", {"QVZ 100"}, true,
     "ERROR line 2: QVZ 100\nERROR >>>>>>> QVZ must be greater than ZVZ", [] { EXPECT_EQ(rc_qvz, 2000); }},
    {"QVZ equal to ZVZ", {"QVZ 220"}, true,
     "ERROR line 2: QVZ 220\nERROR >>>>>>> QVZ must be greater than ZVZ", [] {}},
    {"BWZ not above QVZ", {"BWZ 1000"}, true,
     "ERROR line 2: BWZ 1000\nERROR >>>>>>> BWZ must be greater than QVZ", [] { EXPECT_EQ(rc_bwz, 4000); }},
    {"ZVZ 0", {"ZVZ 0"}, true, "ERROR line 2: ZVZ 0\nERROR >>>>>>> ZVZ illegal value 0",
     [] { EXPECT_EQ(rc_zvz, 220); }},
    {"MMODE 1", {"MMODE 1"}, false, "Mastermode set to 1", [] { EXPECT_EQ(rc_mmode, 1); }},
    {"MMODE 2", {"MMODE 2"}, true, "ERROR line 2: MMODE 2\nERROR >>>>>>> MMODE illegal value 2",
     [] { EXPECT_EQ(rc_mmode, 0); }},
    {"TDS and TDR", {"TDS 3", "TDR 4"}, false, "repetitions of Sending set to 3\nrepetitions of Receiving set to 4",
     [] {
         EXPECT_EQ(rc_tds, 3);
         EXPECT_EQ(rc_tdr, 4);
     }},
    {"TDS 0", {"TDS 0"}, true, "ERROR line 2: TDS 0\nERROR >>>>>>> TDS illegal value 0",
     [] { EXPECT_EQ(rc_tds, 6); }},
    {"BCC OFF", {"BCC OFF"}, false, "BCC control sum set to OFF", [] { EXPECT_FALSE(rc_bcc); }},
    {"MPI2QX and ENABLE_DB0", {"MPI2QX ON", "ENABLE_DB0 ON"}, false, "MPI2QX set to ON\nenable DB0 set to ON", [] {
         EXPECT_TRUE(rc_mpi2qx);
         EXPECT_TRUE(rc_enable_db0);
     }},
    {"ENABLE_DB0 without value", {"ENABLE_DB0"}, true, "ERROR line 2: ENABLE_DB0\nERROR >>>>>>> ENABLE_DB0 illegal value",
     [] {}},
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of serial_case. It
// makes a failing row show its name.
void PrintTo(const serial_case& c, std::ostream* os) { *os << c.name; }

class RcSerial : public rc_test, public ::testing::WithParamInterface<serial_case> {};

TEST_P(RcSerial, SettingEchoAndError)
{
    const serial_case& c = GetParam();
    EXPECT_EQ(read_after_debug(c.lines), debug_echo_then(c.output));
    EXPECT_EQ(result != 0, c.bad);
    c.check();
}

// GoogleTest allows only letters, digits and underscores in these names and wants them unique. The
// row names contain spaces, so they pass through case_name first.
INSTANTIATE_TEST_SUITE_P(Table, RcSerial, ::testing::ValuesIn(cases), [](const auto& info) { return case_name(info.param.name); });

using RcSimNote = rc_test;

// The simulator's own BAUD adds the note; the reader stays the same.
TEST_F(RcSimNote, Baud115200IsIgnoredInTheSimulator)
{
    rc_register_keywords(sim_keywords, sim_keyword_count);
    EXPECT_EQ(read_lines({"DEBUG 1", "BAUD 115200"}),
              "Debuglevel set to 1\nBaudrate set to 115200\nValue ignored, set to 9600 Baud");
    // The note about the ignored value is not an error, so the read still succeeds.
    EXPECT_EQ(result, 0);
    // This second read has no DEBUG line and still expects the echo, so the level set by the first
    // read has to last from one read to the next.
    EXPECT_EQ(read_lines({"BAUD 57600"}), "Baudrate set to 57600");
    EXPECT_EQ(rc_baud, 57600);
}

}  // namespace
