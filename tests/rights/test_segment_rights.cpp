// SHM_MODE, SHM_GROUP and LOCK_MODE on a real qxx_sim: the segment and the
// lock file get them, a client outside the group is refused at once, one
// inside works; without them the segment stays open to all (0666).
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "server_process.h"
#include "temp_dir.h"

namespace {

const char* const group_name = "dialout";

std::string bin(const char* name) { return std::string(QX_BIN_DIR) + "/" + name; }

// A server on its own rc-file that other users may read.
struct open_server {
    explicit open_server(const std::string& body)
        : rc(dir.write("plant.rc", "SHMNAME RC\n" + body)), proc(bin("qxx_sim"), {rc}, rc, dir.file("out.txt"))
    {
        chmod(dir.path().c_str(), 0755);
        chmod(rc.c_str(), 0644);
    }
    temp_dir dir;
    std::string rc;
    server_process proc;
};

shmid_ds segment_perm(const std::string& key_file)
{
    shmid_ds ds{};
    int id = shmget(ftok(key_file.c_str(), 'A'), 0, 0);
    EXPECT_GE(id, 0);
    if (id >= 0) shmctl(id, IPC_STAT, &ds);
    return ds;
}

gid_t group_id()
{
    group* g = getgrnam(group_name);
    return g ? g->gr_gid : static_cast<gid_t>(-1);
}

bool can_switch_users()
{
    return geteuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0 && group_id() != static_cast<gid_t>(-1);
}

// qxcli RC info as nobody, in the group or not.
run_result info_as_nobody(const std::string& rc, bool in_group)
{
    std::string groups = in_group ? "--groups=" + std::to_string(group_id()) : "--clear-groups";
    return run_program("/usr/bin/setpriv", {"--reuid=nobody", "--regid=nogroup", groups, bin("qxcli"), rc, "info"});
}

TEST(SegmentRights, ModeAndGroupOfSegmentAndLockFile)
{
    if (group_id() == static_cast<gid_t>(-1)) GTEST_SKIP() << "no group " << group_name;
    open_server srv(std::string("SHM_MODE 0660\nSHM_GROUP ") + group_name + "\nLOCK_MODE 0640\n");
    ASSERT_TRUE(srv.proc.start()) << srv.proc.output();
    shmid_ds ds = segment_perm(srv.rc);
    EXPECT_EQ(ds.shm_perm.mode & 0777, 0660u);
    EXPECT_EQ(ds.shm_perm.gid, group_id());
    struct stat st;
    ASSERT_EQ(stat(srv.proc.lock_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(st.st_gid, group_id());
    EXPECT_EQ(srv.proc.stop(), 1);
}

// The figures beside the segment name PLCs and count jobs: whom the
// segment lets read may read them, and nobody else; only the server writes.
struct stats_rights_case {
    const char* name;
    const char* rc_lines;
    unsigned mode;
    bool in_group;
};

void PrintTo(const stats_rights_case& c, std::ostream* os) { *os << c.name; }

class StatsAreaRights : public testing::TestWithParam<stats_rights_case> {};

TEST_P(StatsAreaRights, FollowTheSegments)
{
    const stats_rights_case& c = GetParam();
    if (c.in_group && group_id() == static_cast<gid_t>(-1)) GTEST_SKIP() << "no group " << group_name;
    open_server srv(std::string(c.rc_lines) + (c.in_group ? std::string("SHM_GROUP ") + group_name + "\n" : ""));
    ASSERT_TRUE(srv.proc.start()) << srv.proc.output();
    shmid_ds ds{};
    int id = shmget(ftok(srv.rc.c_str(), 'S'), 0, 0);
    ASSERT_GE(id, 0) << "no statistics area";
    ASSERT_EQ(shmctl(id, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.shm_perm.mode & 0777, c.mode);
    EXPECT_EQ(ds.shm_perm.gid, c.in_group ? group_id() : segment_perm(srv.rc).shm_perm.gid);
    EXPECT_EQ(srv.proc.stop(), 1);
}

const stats_rights_case stats_rights_cases[] = {
    {"default", "", 0644, false},
    {"group_only", "SHM_MODE 0660\n", 0640, true},
    {"owner_only", "SHM_MODE 0600\n", 0600, false},
    {"all_read_group_writes", "SHM_MODE 0674\n", 0644, true},
};

INSTANTIATE_TEST_SUITE_P(Modes, StatsAreaRights, testing::ValuesIn(stats_rights_cases),
                         [](const testing::TestParamInfo<stats_rights_case>& i) { return std::string(i.param.name); });

TEST(SegmentRights, DefaultStaysOpenToAll)
{
    open_server srv("");
    ASSERT_TRUE(srv.proc.start()) << srv.proc.output();
    EXPECT_EQ(segment_perm(srv.rc).shm_perm.mode & 0777, 0666u);
    if (can_switch_users()) {
        run_result r = info_as_nobody(srv.rc, false);
        EXPECT_EQ(r.exit_status, 0) << r.output;
    }
    EXPECT_EQ(srv.proc.stop(), 1);
}

TEST(SegmentRights, ClientOutsideTheGroupIsRefusedAtOnce)
{
    if (!can_switch_users()) GTEST_SKIP() << "needs root, setpriv and the group " << group_name;
    open_server srv(std::string("SHM_MODE 0660\nSHM_GROUP ") + group_name + "\n");
    ASSERT_TRUE(srv.proc.start()) << srv.proc.output();

    // Waiting for a segment that will never let us in would take a minute
    // (beyond run_program's bound); the refusal comes at once.
    run_result outside = info_as_nobody(srv.rc, false);
    EXPECT_NE(outside.exit_status, -1) << "the client hung";
    EXPECT_EQ(outside.exit_status, 4) << outside.output;
    EXPECT_NE(outside.output.find(std::string("no right to its segment (group ") + group_name + " has)"),
              std::string::npos)
        << outside.output;

    run_result inside = info_as_nobody(srv.rc, true);
    EXPECT_EQ(inside.exit_status, 0) << inside.output;
    EXPECT_EQ(srv.proc.stop(), 1);
}

}  // namespace
