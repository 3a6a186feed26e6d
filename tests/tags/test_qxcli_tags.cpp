// qxcli's tag verbs against a real qxx_sim: the table of cases written and
// read back as a shell script would, names from a tag file, exit statuses.
#include <gtest/gtest.h>

#include <string>

#include "qxcli_fixture.h"
#include "tag_cases.h"

namespace {

// gtest builds a new fixture object for each test, so each one has its own simulator and
// directory, and no test sees values another has written. The data blocks differ by CPU: DB10 and
// DB266 are set up for CPU 0, DB5 for CPU 3.
class QxcliTags : public ::testing::Test {
protected:
    QxcliTags() : sim_("SIMBLOCK\nDELDBS\nGENDB CPU 0 DB 10 SIZE 2048\nGENDB CPU 0 DB 266 SIZE 512\n"
                       "GENDB CPU 3 DB 5 SIZE 64\nEND\n") {}
    // A fatal failure here makes gtest skip the test body, so no verb runs against a simulator
    // that did not start.
    void SetUp() override { ASSERT_TRUE(sim_.start()) << sim_.process().output(); }
    qxcli_sim sim_;
    temp_dir dir_;
};

}  // namespace

TEST_F(QxcliTags, EveryCaseWrittenAndReadBack)
{
    for (const auto& c : load_tag_cases().cases) {
        SCOPED_TRACE(c.address + "=" + c.input);
        run_result w = qxcli({sim_.rc(), "write", c.address + "=" + c.input});
        ASSERT_EQ(w.exit_status, 0) << w.output;
        // Reading is a separate run of qxcli, so the value can only come back through the
        // simulator.
        run_result r = qxcli({sim_.rc(), "read", c.address});
        ASSERT_EQ(r.exit_status, 0) << r.output;
        EXPECT_EQ(r.output, c.value + "\n");
        if (!c.json.empty()) {
            run_result j = qxcli({sim_.rc(), "read", c.address, "--json"});
            EXPECT_EQ(j.output, "{\"" + c.address + "\": " + c.json + "}\n");
        }
    }
}

TEST_F(QxcliTags, SeveralTagsByNameAndCpu)
{
    std::string tags = dir_.write("plant.csv", "name,cpu,address,comment\npump,3,DB5.DBX0.1,main pump\n"
                                               "level,3,DB5.DW2:KF\n");
    run_result w = qxcli({sim_.rc(), "write", "pump=1", "level=-42", "--tags", tags});
    ASSERT_EQ(w.exit_status, 0) << w.output;
    // The names take their CPU from the tag file; --cpu 3 is there for the bare address DB5.DBB0.
    run_result r = qxcli({sim_.rc(), "read", "pump", "level", "DB5.DBB0", "--tags", tags, "--cpu", "3"});
    ASSERT_EQ(r.exit_status, 0) << r.output;
    // Setting bit 1 of byte 0 makes that byte 0x02, so the third line also confirms where pump was
    // written. KF prints a sign and five digits in plain text, while the JSON below has the bare
    // number -42.
    EXPECT_EQ(r.output, "pump 1\nlevel -00042\nDB5.DBB0 16#02\n");
    run_result j = qxcli({sim_.rc(), "read", "pump", "level", "--tags", tags, "--json"});
    EXPECT_EQ(j.output, "{\"pump\": true, \"level\": -42}\n");
}

TEST_F(QxcliTags, ExitStatuses)
{
    struct { std::vector<std::string> args; int status; const char* text; } table[] = {
        {{"read", "DB10.DBX4.8"}, 2, "qxcli: DB10.DBX4.8: bit 8 above 7 (at column 11)"},
        {{"write", "DB10.DW1:KZ=1000"}, 2, "1000 above 999"},
        {{"write", "DB10.DW1:KZ=1", "DB10.DW2:KZ=x"}, 2, "\"x\" is no number"},
        {{"read", "DB11:0:INT"}, 1, "qxcli: read DB11:0:INT: -23 requested data block not existing or not accessible"},
        {{"read", "DB10:0:INT", "--lang", "de", "DB11:0:INT"}, 1, "-23 Datenbaustein existiert nicht"},
        {{"read"}, 2, "read needs an ADDRESS"},
        {{"read", "DB10:0:INT", "--hex"}, 2, "unknown option --hex for read"},
        {{"read", "pump", "--tags", "/nonexistent/t.csv"}, 2, "/nonexistent/t.csv: cannot read"},
    };
    // Status 2 stands for arguments, values or tag files that are refused, 1 for an error the read
    // itself brings back. Only a part of the output is compared, so the texts in the table may be
    // fragments.
    for (const auto& r : table) {
        std::vector<std::string> args = {sim_.rc()};
        args.insert(args.end(), r.args.begin(), r.args.end());
        run_result out = qxcli(args);
        EXPECT_EQ(out.exit_status, r.status) << r.args[0] << " " << out.output;
        EXPECT_NE(out.output.find(r.text), std::string::npos) << out.output;
    }
    // The old byte-range write is still itself.
    run_result old = qxcli({sim_.rc(), "write", "DB", "10", "0", "0x1234"});
    EXPECT_EQ(old.exit_status, 0) << old.output;
    // Reading the two bytes as one word shows their order: 0x12 at byte 0, 0x34 at byte 1.
    run_result back = qxcli({sim_.rc(), "read", "DB10.DBW0"});
    EXPECT_EQ(back.output, "16#1234\n");
}

// A plain TEST, because the fixture would start a simulator; here only the rc-file exists, and the
// missing server has a status of its own, 3.
TEST(QxcliTagsNoServer, ReadWithoutServerIsStatus3)
{
    temp_dir dir;
    std::string rc = dir.write("none.rc", "SHMNAME RC\n");
    run_result out = qxcli({rc, "read", "DB10:0:INT"});
    EXPECT_EQ(out.exit_status, 3) << out.output;
}
