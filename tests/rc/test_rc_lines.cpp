// Line syntax, reports and the common keywords, through rc_read.
#include <cstring>
#include <functional>

#include "rc_fixture.h"
#include "segment_wake.h"

namespace {

// One rc-file and what reading it must leave behind. The lines are read as they stand, without a
// DEBUG line in front, so line numbers in the reports count from the first entry.
struct line_case {
    const char* name;
    std::vector<std::string> lines;
    bool bad;
    const char* output;  // squeezed stdout
    // Runs after the file has been read and inspects the global settings. It must not be left
    // empty, as calling an empty std::function throws.
    std::function<void()> check;
};

// For rows where output and result say enough.
void none() {}

// 200 characters in all, more than the reader keeps of one token.
const std::string x200 = "/" + std::string(199, 'x');

// SetUp leaves the debug level at 0. Settings are echoed only after a DEBUG line has raised it,
// which is why PORT in front of DEBUG 2 prints nothing, while errors are printed at level 0 too. A
// refused value leaves the earlier one in force: DEBUG 11 after DEBUG 2 keeps 2. A failed line
// does not end the reading, but the result stays an error even if later lines are good. Blanks,
// commas and semicolons all separate words, and # ends a line.
const line_case cases[] = {
    {"empty file", {}, false, "", [] {
         // The defaults after a reset, which the rows with refused values below refer back to.
         EXPECT_EQ(Debuglevel, 0);
         EXPECT_STREQ(rc_port, "/dev/ttyS1");
         EXPECT_EQ(rc_maxtrans, 1000);
         EXPECT_FALSE(rc_lockfile_ign);
         EXPECT_FALSE(rc_iodebug);
         // Without a SHMNAME line the serial port's path serves as the key file, so a PORT line
         // changes both.
         EXPECT_STREQ(rc_key_file(), "/dev/ttyS1");
     }},
    {"comments and blank lines", {"# c", "   # indented", "", " \t ", ";;,,", "#DEBUG 5"}, false, "",
     [] { EXPECT_EQ(Debuglevel, 0); }},
    {"comment after value", {"DEBUG 3 # note"}, false, "Debuglevel set to 3", [] { EXPECT_EQ(Debuglevel, 3); }},
    {"keywords are case sensitive", {"debug 3"}, true,
     "ERROR line 1: debug 3\nERROR >>>>>>> cannot evaluate line:\n>debug 3<", [] { EXPECT_EQ(Debuglevel, 0); }},
    {"DEBUG out of range keeps the level", {"DEBUG 2", "DEBUG 11"}, true,
     "Debuglevel set to 2\nERROR line 2: DEBUG 11\nERROR >>>>>>> DEBUG illegal value 11",
     [] { EXPECT_EQ(Debuglevel, 2); }},
    {"negative DEBUG", {"DEBUG -1"}, true, "ERROR line 1: DEBUG -1\nERROR >>>>>>> DEBUG illegal value -1", none},
    {"comma separator", {"DEBUG,3"}, false, "Debuglevel set to 3", [] { EXPECT_EQ(Debuglevel, 3); }},
    {"semicolon separator", {"DEBUG;3"}, false, "Debuglevel set to 3", [] { EXPECT_EQ(Debuglevel, 3); }},
    {"leading blanks and CR", {"  \tDEBUG   3\r"}, false, "Debuglevel set to 3", [] { EXPECT_EQ(Debuglevel, 3); }},
    {"DEBUG 0 is not echoed", {"DEBUG 0"}, false, "", none},
    {"echo after DEBUG", {"DEBUG 2", "PORT /dev/ttyS0"}, false, "Debuglevel set to 2\nserial port set to /dev/ttyS0",
     [] { EXPECT_STREQ(rc_key_file(), "/dev/ttyS0"); }},
    {"no echo before DEBUG", {"PORT /dev/ttyS0", "DEBUG 2"}, false, "Debuglevel set to 2",
     [] { EXPECT_STREQ(rc_port, "/dev/ttyS0"); }},
    {"LOCKFILE_IGN OFF switches it on", {"DEBUG 1", "LOCKFILE_IGN OFF"}, false,
     "Debuglevel set to 1\nLOCKFILE_IGN set to ON", [] { EXPECT_TRUE(rc_lockfile_ign); }},
    {"LOCKFILE_IGN alone", {"LOCKFILE_IGN"}, false, "", [] { EXPECT_TRUE(rc_lockfile_ign); }},
    {"number with trailing letters", {"DEBUG 1", "MAXTRANS 12ms"}, false,
     "Debuglevel set to 1\nline quality count-base set to 12", [] { EXPECT_EQ(rc_maxtrans, 12); }},
    {"MAXTRANS 0", {"MAXTRANS 0"}, true, "ERROR line 1: MAXTRANS 0\nERROR >>>>>>> MAXTRANS illegal value 0",
     [] { EXPECT_EQ(rc_maxtrans, 1000); }},
    {"MAXTRANS beyond int", {"MAXTRANS 99999999999"}, true,
     "ERROR line 1: MAXTRANS 99999999999\nERROR >>>>>>> MAXTRANS illegal value 99999999999",
     [] { EXPECT_EQ(rc_maxtrans, 1000); }},
    {"FAST_WAKE OFF", {"DEBUG 1", "FAST_WAKE OFF"}, false, "Debuglevel set to 1\nFAST_WAKE set to OFF",
     [] { EXPECT_FALSE(fast_wake_enabled()); }},
    {"FAST_WAKE needs ON or OFF", {"FAST_WAKE 0"}, true, "ERROR line 1: FAST_WAKE 0\nERROR >>>>>>> FAST_WAKE illegal value 0",
     [] { EXPECT_TRUE(fast_wake_enabled()); }},
    {"rights not given", {}, false, "", [] {
         // -1 means that the rc-file gave no value. 0 could not serve for that, because it is a
         // real group number.
         EXPECT_EQ(rc_shm_mode, -1);
         EXPECT_EQ(rc_shm_group, -1);
         EXPECT_EQ(rc_lock_mode, -1);
     }},
    {"SHM_MODE, SHM_GROUP and LOCK_MODE", {"DEBUG 1", "SHM_MODE 0660", "SHM_GROUP root", "LOCK_MODE 640"}, false,
     "Debuglevel set to 1\nshared memory mode set to 0660\nshared memory group set to root\nlock file mode set to 0640",
     [] {
         // Modes are read as octal with or without a leading zero: "0660" and "640" become 0660
         // and 0640, and the echo always adds the zero. That is why 0690 and 420 fail differently
         // from what a decimal reading would suggest: 9 is no octal digit, and 420 is octal 0420,
         // not 0644.
         EXPECT_EQ(rc_shm_mode, 0660);
         // The name is looked up as a system group; root is group 0.
         EXPECT_EQ(rc_shm_group, 0);
         EXPECT_EQ(rc_lock_mode, 0640);
     }},
    {"SHM_GROUP by number", {"SHM_GROUP 0"}, false, "", [] { EXPECT_EQ(rc_shm_group, 0); }},
    {"SHM_MODE not octal", {"SHM_MODE 0690"}, true, "ERROR line 1: SHM_MODE 0690\nERROR >>>>>>> SHM_MODE illegal value 0690",
     [] { EXPECT_EQ(rc_shm_mode, -1); }},
    {"SHM_MODE that shuts the server out", {"SHM_MODE 0066"}, true,
     "ERROR line 1: SHM_MODE 0066\nERROR >>>>>>> SHM_MODE illegal value 0066", none},
    {"SHM_MODE too long", {"SHM_MODE 10660"}, true, "ERROR line 1: SHM_MODE 10660\nERROR >>>>>>> SHM_MODE illegal value 10660",
     none},
    {"SHM_MODE alone", {"SHM_MODE"}, true, "ERROR line 1: SHM_MODE\nERROR >>>>>>> SHM_MODE illegal value", none},
    {"LOCK_MODE decimal", {"LOCK_MODE 420"}, true, "ERROR line 1: LOCK_MODE 420\nERROR >>>>>>> LOCK_MODE illegal value 420",
     [] { EXPECT_EQ(rc_lock_mode, -1); }},
    {"SHM_GROUP unknown", {"# x", "SHM_GROUP no_such_group_qx"}, true,
     "ERROR line 2: SHM_GROUP no_such_group_qx\nERROR >>>>>>> SHM_GROUP illegal value no_such_group_qx",
     [] { EXPECT_EQ(rc_shm_group, -1); }},
    {"SHM_GROUP number of no group", {"SHM_GROUP 4000000000"}, true,
     "ERROR line 1: SHM_GROUP 4000000000\nERROR >>>>>>> SHM_GROUP illegal value 4000000000", none},
    {"IODEBUG ON", {"DEBUG 1", "IODEBUG ON"}, false, "Debuglevel set to 1\nIn-/Output-Debug set to ON",
     [] { EXPECT_TRUE(rc_iodebug); }},
    {"IODEBUG lower case", {"IODEBUG on"}, true, "ERROR line 1: IODEBUG on\nERROR >>>>>>> IODEBUG illegal value on",
     [] { EXPECT_FALSE(rc_iodebug); }},
    // The token table still holds "5" from line 1; a missing value must not take it.
    {"keyword without value", {"PORT 5", "DEBUG"}, true, "ERROR line 2: DEBUG\nERROR >>>>>>> DEBUG illegal value",
     [] { EXPECT_EQ(Debuglevel, 0); }},
    {"PORT without value", {"PORT"}, true, "ERROR line 1: PORT\nERROR >>>>>>> PORT illegal value",
     [] { EXPECT_STREQ(rc_port, "/dev/ttyS1"); }},
    {"CLIENTDEBUG is silent", {"DEBUG 1", "CLIENTDEBUG 4"}, false, "Debuglevel set to 1", none},
    {"long token is cut", {"PORT " + x200}, false, "", [] {
         // The first 127 characters stay, the slash and 126 times x. The cut is silent: neither an
         // error nor a message.
         EXPECT_EQ(std::strlen(rc_port), 127u);
         EXPECT_EQ(std::string(rc_port), x200.substr(0, 127));
     }},
    {"IPBLOCK CPU 16", {"IPBLOCK 16 BEGIN"}, true,
     "ERROR line 1: IPBLOCK 16 BEGIN\nERROR >>>>>>> CPU number out of range IPBLOCK 16",
     [] { EXPECT_EQ(rc_state, RC_OUTSIDE); }},
    {"IPBLOCK without BEGIN", {"IPBLOCK 3 START"}, true,
     "ERROR line 1: IPBLOCK 3 START\nERROR >>>>>>> missing \"BEGIN\" to start a definitions block illegal value",
     [] { EXPECT_EQ(rc_state, RC_OUTSIDE); }},
    {"END without block", {"END"}, true, "ERROR line 1: END\nERROR >>>>>>> END without a leading BEGIN", none},
    {"second END", {"IPBLOCK 3 BEGIN", "END", "END"}, true,
     "ERROR line 3: END\nERROR >>>>>>> END without a leading BEGIN", none},
    {"block left open at the end", {"IPBLOCK 3 BEGIN"}, false, "", [] {
         // A missing END is no error, and the reader's state still shows the open block and its
         // CPU number after the end of the file.
         EXPECT_EQ(rc_state, RC_IPBLOCK);
         EXPECT_EQ(rc_ip_cpu, 3);
     }},
    {"SIMBLOCK skipped with its lines", {"DEBUG 1", "SIMBLOCK x", "GENDB CPU 0 DB 7 SIZE 10", "DELDBS", "END"}, false,
     "Debuglevel set to 1\nBEGIN of definition for QX*_SIM: block ignored by this server",
     [] { EXPECT_EQ(rc_state, RC_OUTSIDE); }},
    {"GENDB outside a SIMBLOCK", {"GENDB CPU 0 DB 7 SIZE 10"}, true,
     "ERROR line 1: GENDB CPU 0 DB 7 SIZE 10\nERROR >>>>>>> GENDB defined outside a SIMBLOCK", none},
    {"DELDBS after END", {"SIMBLOCK", "END", "DELDBS"}, true,
     "ERROR line 3: DELDBS\nERROR >>>>>>> DELDBS defined outside a SIMBLOCK", none},
    {"opening IPBLOCK abandons SIMBLOCK", {"SIMBLOCK", "IPBLOCK 1 BEGIN", "DELDBS"}, true,
     "ERROR line 3: DELDBS\nERROR >>>>>>> DELDBS defined outside a SIMBLOCK", none},
    {"TCP keywords skipped silently",
     {"DEBUG 1", "IPNAME 2 plc1 2000 0 S7", "SEQUENCIAL_CONNECT", "IPBLOCK 1 BEGIN", "PLC_NAME 10.0.0.1",
      "LINK_TYPE RFC1006", "MODE FETCH_WRITE", "REMOTE_TSAP_WRITE abc", "LOCAL_S7_TSAP 01 02", "LIFE_TEL 5",
      "VIRTUAL_DB 7", "END", "REMOTE_PORT 2000"},
     false, "Debuglevel set to 1", [] { EXPECT_EQ(rc_state, RC_OUTSIDE); }},
    {"reading goes on after an error", {"debug 3", "MAXTRANS 5"}, true,
     "ERROR line 1: debug 3\nERROR >>>>>>> cannot evaluate line:\n>debug 3<", [] { EXPECT_EQ(rc_maxtrans, 5); }},
    {"lines logged above level 7", {"DEBUG 8", "# hello"}, false, "Debuglevel set to 8\n# hello", none},
};

void PrintTo(const line_case& c, std::ostream* os) { *os << c.name; }

class RcLines : public rc_test, public ::testing::WithParamInterface<line_case> {};

TEST_P(RcLines, SettingEchoAndError)
{
    const line_case& c = GetParam();
    // Must run before the other two checks, because reading the lines is what sets result and the
    // globals.
    EXPECT_EQ(read_lines(c.lines), c.output);
    EXPECT_EQ(result != 0, c.bad);
    // The settings are still in place at this point; TearDown resets them only after the test
    // body.
    c.check();
}

INSTANTIATE_TEST_SUITE_P(Table, RcLines, ::testing::ValuesIn(cases), [](const auto& info) { return case_name(info.param.name); });

using RcFormat = rc_test;

TEST_F(RcFormat, EchoAndErrorPiecesExact)
{
    // Compared without squeeze, so this is where the exact blanks, line breaks and server marker
    // are pinned down. The null argument makes rc_echo use its standard words "set to".
    EXPECT_EQ(raw_output([] { rc_echo("Debuglevel", nullptr, "3"); }),
              "\n ++++++ qx512_server     Debuglevel  set to  3 \n");
    // rc_line is called directly here, not through rc_read, so the number it reports is set by
    // hand. It appears right-aligned in four or more columns.
    rc_line_number = 1;
    EXPECT_EQ(raw_output([] { EXPECT_EQ(rc_line("DEBUG 11"), -1); }),
              "\n ++++++ qx512_server    ERROR line    1: DEBUG 11"
              "\n ++++++ qx512_server    ERROR >>>>>>> DEBUG  illegal value  11 \n\n");
    // With no line text the "ERROR line" part is left out, and the missing reason becomes "illegal
    // value".
    EXPECT_EQ(raw_output([] { rc_error(nullptr, "what", nullptr, nullptr); }),
              "\n ++++++ qx512_server    ERROR >>>>>>> what  illegal value  \n\n");
}

TEST_F(RcFormat, LongLineReadInPieces)
{
    // 509 characters, then 91 more on the same line: two lines for the reader.
    std::string first = "DEBUG 4" + std::string(502, ' ');
    // 6 + 85 = 91 characters, starting with a lower-case "debug" that no keyword matches. The
    // second piece is therefore reported as an error of its own, which makes the split visible.
    std::string second = "debug " + std::string(85, 'x');
    std::string out = read_text(first + second + "\nMAXTRANS 77\n");
    EXPECT_NE(result, 0);
    // The first piece, 7 + 502 = 509 characters, was evaluated by itself as DEBUG 4.
    EXPECT_EQ(Debuglevel, 4);
    EXPECT_EQ(rc_maxtrans, 77);
    // Two pieces of the long line and the MAXTRANS line: the counter counts pieces read, not line
    // breaks in the file.
    EXPECT_EQ(rc_line_number, 3);
    // second has single blanks only, so squeeze leaves it as it was and the search can use it
    // unchanged.
    EXPECT_NE(out.find("ERROR line 2: " + second + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("line quality count-base set to 77"), std::string::npos) << out;
}

TEST_F(RcFormat, LineOfExactlyOnePieceCountsOnce)
{
    std::string out = read_text("DEBUG 1" + std::string(502, ' ') + "\ndebug 2\n");
    EXPECT_EQ(rc_line_number, 2);
    EXPECT_NE(out.find("ERROR line 2: debug 2"), std::string::npos) << out;
}

TEST_F(RcFormat, NullFileIsAnError)
{
    // read_text passes the result of fopen straight on, so a file that cannot be opened reaches
    // rc_read as this null pointer.
    EXPECT_NE(rc_read(nullptr), 0);
}

// How the rc-file was named, the working directory, the SHMNAME value, and the key file path that
// must come out.
struct shm_case {
    const char* rc_file;
    std::string pwd;
    const char* value;
    std::string key;
};

TEST_F(RcFormat, ShmnameKeyFile)
{
    // 505 characters; with the 9 of "/plant.rc" the path would have 514, and the key is cut to
    // 511.
    const std::string long_pwd = "/" + std::string(504, 'a');
    // Only the exact value RC stands for the rc-file; "rc" is an ordinary path. A bare file name
    // gets the working directory in front, while a name with a slash in it is used unchanged, even
    // when it is relative.
    const shm_case shm_cases[] = {
        {"plant.rc", "/opt/x", "RC", "/opt/x/plant.rc"},
        {"./plant.rc", "/opt/x", "RC", "./plant.rc"},
        {"cfg/plant.rc", "/opt/x", "RC", "cfg/plant.rc"},
        {"plant.rc", "/opt/x", "/var/key", "/var/key"},
        {"plant.rc", "/opt/x", "rc", "rc"},
        {"plant.rc", long_pwd, "RC", (long_pwd + "/plant.rc").substr(0, 511)},
    };
    for (const auto& c : shm_cases) {
        // All rows run within one test, without a SetUp between them, so each has to start from
        // fresh settings itself.
        rc_settings_reset();
        std::strcpy(rc_file_name, c.rc_file);
        // A plain copy without a length check: pwd_dir must have room for the 505 characters of
        // long_pwd and the terminator.
        std::strcpy(pwd_dir, c.pwd.c_str());
        std::string out = read_lines({"DEBUG 1", std::string("SHMNAME ") + c.value});
        EXPECT_EQ(result, 0);
        EXPECT_EQ(std::string(rc_key_file()), c.key) << c.rc_file << " " << c.value;
        // The echo shows the path that was worked out, not the word RC from the file, and the cut
        // path in the last row.
        EXPECT_EQ(out, "Debuglevel set to 1\nshared memory namefile set to " + c.key);
    }
    // Both are global buffers still holding the last row's names, so they get short values again
    // before the next test runs.
    std::strcpy(rc_file_name, "./qx512.rc");
    std::strcpy(pwd_dir, ".");
}

}  // namespace
