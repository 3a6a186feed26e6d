// The lock file that keeps a second server off the same segment.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include "sim_client.h"

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void write_text(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// A pid that surely names no process any more.
int dead_pid()
{
    // The child exits at once and is then reaped. Without waitpid it would stay a zombie, whose
    // pid still counts as existing when it is probed with a signal.
    pid_t p = fork();
    if (p == 0) _exit(0);
    waitpid(p, nullptr, 0);
    return p;
}

std::string stale_name(const testing::TestParamInfo<std::string>& info)
{
    // Listed in the order of the values below. The contents themselves cannot serve as names,
    // because GoogleTest allows no spaces or newlines there.
    static const char* const names[] = {"dead_pid", "empty", "text", "zero", "overlong"};
    return names[info.index];
}

// Contents that name no live process and so must not keep a server from starting.
class StaleLock : public testing::TestWithParam<std::string> {};

TEST_P(StaleLock, IsRewrittenWithTheServersPid)
{
    sim_server srv("");
    // A dead pid can only be made at run time, so the parameter "DEAD" is replaced here; the other
    // parameters are written as they are.
    std::string content = GetParam() == "DEAD" ? std::to_string(dead_pid()) + "\n" : GetParam();
    write_text(srv.proc.lock_file(), content);
    ASSERT_TRUE(srv.proc.start()) << srv.proc.output();
    EXPECT_EQ(read_file(srv.proc.lock_file()), std::to_string(srv.proc.pid()) + "\n");
    // An ordinary stop ends with exit status 1, and the server takes its lock file with it.
    EXPECT_EQ(srv.proc.stop(), 1);
    EXPECT_NE(access(srv.proc.lock_file().c_str(), F_OK), 0);
}

// The last value has 13 digits, more than a 32-bit pid can hold (at most 2147483647), so cutting
// it down to some valid pid would be wrong.
INSTANTIATE_TEST_SUITE_P(Contents, StaleLock,
                         testing::Values("DEAD", "", "no pid in here\n", "0\n", "1234567890123\n"),
                         stale_name);

// Searched for character by character in the server's output, so spelling and spacing have to stay
// exactly as the server prints them.
const char* refused_texts[] = {
    " [4a] checking lock file ...",
    "                         file already exits,pointing to a active pid.",
    "[4a] a server, attaching this shm,is already running",
};

// A lock file that names this test process, which is alive; removed also
// when a test fails.
class LockedByUs : public testing::Test {
protected:
    void SetUp() override { write_text(lock, mine); }
    void TearDown() override { unlink(lock.c_str()); }
    temp_dir dir;
    // The members are initialised in this order, and each needs the one before it: the directory,
    // the rc-file in it, then the lock path derived from the rc-file.
    std::string rc = write_sim_rc(dir.path(), "");
    std::string lock = lock_path_for(rc);
    std::string mine = std::to_string(getpid()) + "\n";
};

TEST_F(LockedByUs, LiveOwnerRefusesTheStartAndKeepsItsFile)
{
    run_result r = run_program(sim_program(), {rc});
    EXPECT_EQ(r.exit_status, 1);
    for (const char* t : refused_texts) EXPECT_TRUE(contains(r.output, t)) << t << "\n" << r.output;
    EXPECT_TRUE(contains(r.output, "file is \"" + lock + "\"")) << r.output;
    EXPECT_EQ(read_file(lock), mine);
    // The refusal has to come before the segment is created, or a refused start would leave one
    // behind.
    EXPECT_FALSE(segment_exists(rc));
}

TEST(LockFile, SecondServerOnTheSameKeyFileLeavesTheFirstAlone)
{
    sim_server first("");
    ASSERT_TRUE(first.proc.start());
    run_result r = run_program(sim_program(), {first.rc});
    EXPECT_EQ(r.exit_status, 1);
    for (const char* t : refused_texts) EXPECT_TRUE(contains(r.output, t)) << t << "\n" << r.output;
    EXPECT_EQ(read_file(first.proc.lock_file()), std::to_string(first.proc.pid()) + "\n");
    // The segment still carries the first server's pid, so the second one did not initialise it
    // again.
    EXPECT_EQ(shm_load(first.seg()->hdr.server_pid), first.proc.pid());
    // A fetch that ends with 1 shows that the first server still opens blocks and runs jobs.
    EXPECT_EQ(run_job(first.seg(), mbox_open(first.seg(), 1), {CMD_FETCH, 'D', 1, 0, 2, 0}), 1);
}

// A server of another user may own the lock file: ours can neither write
// the file nor signal that process, and must still see it as live.
TEST_F(LockedByUs, LiveOwnerWhoseFileWeCannotWriteRefusesTheStart)
{
    // Mode 0444 denies writing even to the owner, which is enough unless the test runs as root.
    chmod(lock.c_str(), 0444);
    std::string program = sim_program();
    std::vector<std::string> args = {rc};
    if (geteuid() == 0) {
        // Root writes and signals anything: run the server as nobody.
        program = "/usr/bin/setpriv";
        if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "no setpriv to drop root";
        // 65534 is the customary number of nobody. The supplementary groups are dropped as well,
        // since they could still grant access.
        args = {"--reuid=65534", "--regid=65534", "--clear-groups", sim_program(), rc};
        // The server now runs as another user and needs to get through the test's directory to the
        // rc-file.
        chmod(dir.path().c_str(), 0755);
        chmod(rc.c_str(), 0666);
    }
    server_process srv(program, args, rc, dir.file("out.txt"));
    EXPECT_FALSE(srv.start(3000)) << srv.output();
    EXPECT_EQ(srv.wait_exit(10000), 1);
    for (const char* t : refused_texts) EXPECT_TRUE(contains(srv.output(), t)) << t << "\n" << srv.output();
    // The file still names this test process, so it was neither rewritten nor replaced.
    EXPECT_EQ(read_file(lock), mine);
}

// The values index the tables of names and reasons below, so all three have to keep the same
// order.
enum class planted { symlink, fifo, directory, hard_link };

// One kind of entry, tried with and without LOCKFILE_IGN in the rc-file.
struct planted_case {
    planted kind;
    bool lockfile_ign;
};

std::string planted_name(const planted_case& c)
{
    static const char* const names[] = {"symlink", "fifo", "directory", "hard_link"};
    return std::string(names[static_cast<int>(c.kind)]) + (c.lockfile_ign ? "_ign" : "");
}

std::string planted_case_name(const testing::TestParamInfo<planted_case>& info)
{
    return planted_name(info.param);
}

void PrintTo(const planted_case& c, std::ostream* os) { *os << planted_name(c); }

class PlantedLock : public testing::TestWithParam<planted_case> {};

// Something not ours under the lock file's name is neither followed nor
// changed. Without a lock of its own a second server could re-initialise a
// live segment, so it stops the start; LOCKFILE_IGN removes the entry
// itself (a directory cannot be removed so) and the start goes on.
TEST_P(PlantedLock, StopsTheStartAndIsNeitherFollowedNorChanged)
{
    const planted kind = GetParam().kind;
    const bool ign = GetParam().lockfile_ign;
    sim_server srv(ign ? "LOCKFILE_IGN\n" : "");
    std::string lock = srv.proc.lock_file();
    // The target of both links. If the server wrote through one of them, the change would show
    // here.
    std::string victim = srv.dir.write("victim", "precious\n");
    switch (kind) {
    case planted::symlink: ASSERT_EQ(symlink(victim.c_str(), lock.c_str()), 0); break;
    case planted::fifo: ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0); break;
    case planted::directory: ASSERT_EQ(mkdir(lock.c_str(), 0700), 0); break;
    case planted::hard_link: ASSERT_EQ(link(victim.c_str(), lock.c_str()), 0); break;
    }
    struct stat before;
    // lstat looks at the entry itself; stat would follow the symbolic link and describe the
    // victim.
    ASSERT_EQ(lstat(lock.c_str(), &before), 0);
    struct stat victim_before;
    ASSERT_EQ(stat(victim.c_str(), &victim_before), 0);

    // A directory takes the other branch even with LOCKFILE_IGN, because it cannot be unlinked and
    // the start is refused all the same.
    if (ign && kind != planted::directory) {
        ASSERT_TRUE(srv.proc.start()) << srv.proc.output();
        EXPECT_EQ(read_file(lock), std::to_string(srv.proc.pid()) + "\n");
        EXPECT_EQ(srv.proc.stop(), 1);
        EXPECT_NE(access(lock.c_str(), F_OK), 0);
    } else {
        static const char* const reasons[] = {"it is a symbolic link", "it is a FIFO", "it is a directory",
                                              "it is a file with more than one name"};
        // Run with a time limit, because opening a FIFO can block until somebody opens its other
        // end.
        run_result r = run_program(sim_program(), {srv.rc}, 8000);
        EXPECT_EQ(r.exit_status, 1) << r.output;
        EXPECT_TRUE(contains(r.output, " [4a] checking lock file ...")) << r.output;
        EXPECT_TRUE(contains(r.output, "file is \"" + lock + "\"")) << r.output;
        EXPECT_TRUE(contains(r.output, reasons[static_cast<int>(kind)])) << r.output;
        EXPECT_TRUE(contains(r.output, "[4a] lock file unusable, server not started")) << r.output;
        EXPECT_FALSE(segment_exists(srv.rc));
        struct stat after;
        ASSERT_EQ(lstat(lock.c_str(), &after), 0) << "the planted entry was removed";
        // The same inode and mode mean that the entry is still the planted one and not a new one
        // under the same name.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
    }
    // Holds for the hard link too: removing the lock's name leaves the file reachable under the
    // victim's name.
    EXPECT_EQ(read_file(victim), "precious\n");
    struct stat victim_after;
    ASSERT_EQ(stat(victim.c_str(), &victim_after), 0);
    // Equal text alone would miss a rewrite with the same bytes, so the modification time is
    // compared down to the nanosecond.
    EXPECT_EQ(victim_after.st_mtim.tv_nsec, victim_before.st_mtim.tv_nsec);
    EXPECT_EQ(victim_after.st_mtim.tv_sec, victim_before.st_mtim.tv_sec);
    // A directory needs rmdir. Where the server has already removed the entry, unlink fails and
    // the result is ignored.
    if (kind == planted::directory) rmdir(lock.c_str());
    else unlink(lock.c_str());
}

INSTANTIATE_TEST_SUITE_P(Kinds, PlantedLock,
                         testing::Values(planted_case{planted::symlink, false}, planted_case{planted::fifo, false},
                                         planted_case{planted::directory, false},
                                         planted_case{planted::hard_link, false}, planted_case{planted::symlink, true},
                                         planted_case{planted::fifo, true}, planted_case{planted::directory, true},
                                         planted_case{planted::hard_link, true}),
                         planted_case_name);

// Servers released at the same moment on one key file: exactly one runs and
// owns the lock file, every other one is refused, whether they meet no lock
// file or a stale one. The race is not forced, so a few rounds are run.
TEST(LockFile, ServersStartingAtOnceLeaveExactlyOneRunning)
{
    const int servers = 12, rounds = 3;
    const std::string up = " [14] is up and ok";
    // Six passes: the even ones start without a lock file and the odd ones with a stale one, and
    // round / 2 numbers each sort 0 to 2.
    for (int round = 0; round < 2 * rounds; ++round) {
        const bool stale = round % 2 == 1;
        SCOPED_TRACE(std::string(stale ? "stale lock file, round " : "no lock file, round ") +
                     std::to_string(round / 2));
        temp_dir dir;
        std::string rc = write_sim_rc(dir.path(), "");
        if (stale) write_text(lock_path_for(rc), std::to_string(dead_pid()) + "\n");
        std::vector<std::unique_ptr<server_process>> procs;
        for (int n = 0; n < servers; ++n) {
            // All twelve share one rc-file and so one lock, but each writes its own output file,
            // so that a refusal can be assigned to its process.
            procs.push_back(std::make_unique<server_process>(sim_program(), std::vector<std::string>{rc}, rc,
                                                             dir.file("out" + std::to_string(n) + ".txt")));
        }
        start_gate gate;
        // Every server is launched before the gate opens; released one by one, the first would be
        // up before the last had started.
        for (auto& p : procs) ASSERT_TRUE(p->launch(&gate));
        gate.open();
        // Settled when every server has either ended or come up.
        auto settled = [&] {
            // wait_exit(0) returns -1 for a process that still runs. Such a server holds up the
            // result until it reports that it is up, while one that has ended counts as settled.
            for (auto& p : procs)
                if (p->wait_exit(0) == -1 && !contains(p->output(), up)) return false;
            return true;
        };
        ASSERT_TRUE(wait_until(settled, 15000));
        std::vector<server_process*> running;
        for (auto& p : procs) {
            if (p->wait_exit(0) == -1) {
                running.push_back(p.get());
                continue;
            }
            // Each loser has to end with the regular refusal and its texts, not with some other
            // error met in the race.
            EXPECT_EQ(p->wait_exit(0), 1);
            for (const char* t : refused_texts) EXPECT_TRUE(contains(p->output(), t)) << t << "\n" << p->output();
        }
        // Asserted rather than expected, because the lines below use running[0].
        ASSERT_EQ(running.size(), 1u);
        // The lock file has to name the winner; a loser that wrote its pid late or removed the
        // file would show here.
        EXPECT_EQ(read_file(lock_path_for(rc)), std::to_string(running[0]->pid()) + "\n");
        EXPECT_EQ(running[0]->stop(), 1);
        EXPECT_NE(access(lock_path_for(rc).c_str(), F_OK), 0);
    }
}

}  // namespace
