// qx_status and qx_mqtt read the file names in their rc-files against the
// rc-file's folder, not against the directory they are started from.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ostream>
#include <string>

#include "printed_name.h"
#include "server_process.h"
#include "temp_dir.h"

namespace {

struct relative_case {
    const char* tool;
    const char* rc;      // written to conf/tool.rc; the files it names sit beside it
    const char* shown;   // what -v shows of them, after the folder conf/
};

void PrintTo(const relative_case& c, std::ostream* os) { *os << c.tool; }

class RelativePaths : public ::testing::TestWithParam<relative_case> {};

TEST_P(RelativePaths, AreReadAgainstTheRcFilesFolder)
{
    const relative_case& c = GetParam();
    temp_dir d;
    ASSERT_EQ(mkdir(d.file("conf").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(d.file("elsewhere").c_str(), 0700), 0);
    d.write("conf/plant.rc", "SHMNAME RC\n");
    d.write("conf/plant.tags", "name,cpu,address\na,0,DB1.DBW0\n");
    d.write("conf/bridge.pass", "secret\n");
    const std::string rc = d.write("conf/tool.rc", c.rc);
    const run_result r =
        run_program(std::string(QX_BIN_DIR) + "/" + c.tool, {"-v", rc}, 20000, d.file("elsewhere"));
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_NE(r.output.find(d.file("conf/") + c.shown), std::string::npos) << r.output;
}

INSTANTIATE_TEST_SUITE_P(
    Tools, RelativePaths,
    ::testing::Values(relative_case{"qx_status", "LISTEN 127.0.0.1 0\nSERVER plant.rc plant\n",
                                    "plant.rc, key file "},
                      relative_case{"qx_mqtt",
                                    "USER bridge\nPASSWORD_FILE bridge.pass\nSERVER 0 plant.rc\nTAGS 0 plant.tags\n",
                                    "plant.rc\ntags               1 (0 writable)"}),
    printed_name());

}  // namespace
