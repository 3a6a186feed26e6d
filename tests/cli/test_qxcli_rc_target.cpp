// One segment from one rc-file for every program, told at once: a CR LF
// rc-file, a device or a FIFO in its place, and a segment this user may
// not use while its server runs.
#include <fcntl.h>
#include <grp.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "qx7_client.h"
#include "qxcli_fixture.h"

namespace {

const std::string qx_status = std::string(QX_BIN_DIR) + "/qx_status";

// qx_status -v with one SERVER line naming server_rc.
run_result status_check(const temp_dir& d, const std::string& server_rc)
{
    const std::string cfg = d.write("status.rc", "SERVER " + server_rc + " plant\n");
    return run_program(qx_status, {"-v", cfg});
}

TEST(QxcliRcTarget, CrlfRcFileIsFoundByEveryProgram)
{
    temp_dir d;
    const std::string rc = d.write("crlf.rc", "DEBUG 0\r\nSHMNAME RC\r\n");
    server_process srv(std::string(QX_BIN_DIR) + "/qxx_sim", {rc}, rc, d.file("sim.out"));
    ASSERT_TRUE(srv.start()) << srv.output();

    run_result r = qxcli({rc, "info"});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    run_result s = status_check(d, rc);
    EXPECT_NE(s.output.find(": up\n"), std::string::npos) << s.output;
    qx512_probe p;
    EXPECT_EQ(qx512m_probe(rc.c_str(), &p), QX512_PROBE_RUNNING);
    EXPECT_EQ(p.server_pid, srv.pid());
    EXPECT_EQ(qx7m_open_shm(0, rc.c_str(), -1), 0);
    qx7m_close_shm(0, 2);
}

TEST(QxcliRcTarget, DeviceOrFifoIsRefusedAtOnce)
{
    temp_dir d;
    const std::string fifo = d.file("fifo.rc");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {std::string("/dev/zero"), fifo}) {
        run_result r = qxcli({path, "info"});
        EXPECT_EQ(r.exit_status, 2) << path << r.output;
        EXPECT_NE(r.output.find("cannot read rc-file " + path + ": not a regular file"), std::string::npos)
            << r.output;
        run_result s = status_check(d, path);
        EXPECT_EQ(s.exit_status, 0) << path << s.output;
        EXPECT_NE(s.output.find("(rc-file not readable)"), std::string::npos) << s.output;
    }
}

// The waits of the library are not the probe's: qxcli says what it found.
TEST(QxcliRcTarget, UserOutsideTheGroupIsToldItHasNoRight)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run qxcli as another user";
    temp_dir d;
    ASSERT_EQ(chmod(d.path().c_str(), 0755), 0);
    const std::string rc = d.write("sim.rc", "SHMNAME RC\nSHM_MODE 0660\nSHM_GROUP 0\n");
    ASSERT_EQ(chmod(rc.c_str(), 0644), 0);
    server_process srv(std::string(QX_BIN_DIR) + "/qxx_sim", {rc}, rc, d.file("sim.out"));
    ASSERT_TRUE(srv.start()) << srv.output();

    // Both tools as nobody, which is outside the segment's group.
    auto as_nobody = [&](const std::string& program, const std::vector<std::string>& args) {
        const std::string out = d.file("nobody.out");
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = fd < 0 ? -1 : fork();
        if (pid == 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(120);
            execv(program.c_str(), argv.data());
            _exit(121);
        }
        if (fd >= 0) close(fd);
        int st = 0;
        bool ended = pid > 0 && wait_until([&] { return waitpid(pid, &st, WNOHANG) == pid; }, 20000);
        if (pid > 0 && !ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
        }
        return run_result{ended && WIFEXITED(st) ? WEXITSTATUS(st) : -1, read_file(out)};
    };
    const std::string no_right =
        "server for " + rc + " is running, but this user has no right to its segment (group root has)";
    run_result r = as_nobody(qxcli_path(), {rc, "info"});
    EXPECT_EQ(r.exit_status, 4) << r.output;
    EXPECT_NE(r.output.find(no_right), std::string::npos) << r.output;
    const std::string cfg = d.write("status.rc", "SERVER " + rc + " plant\n");
    ASSERT_EQ(chmod(cfg.c_str(), 0644), 0);
    run_result s = as_nobody(qx_status, {"-v", cfg});
    EXPECT_EQ(s.exit_status, 0) << s.output;
    EXPECT_NE(s.output.find(no_right), std::string::npos) << s.output;
}

// SHMKEY names the segment's key, and the statistics area's is the next:
// the server creates them there, the -v echo shows it, and the library,
// the probe and qxcli all follow it.
TEST(QxcliRcTarget, ShmkeyIsFollowedByServerAndClients)
{
    // Two free keys side by side, found in a bounded search.
    long n = 0;
    for (long k = 0x51590000 + (getpid() & 0xffff) * 4, tries = 0; tries < 64 && n == 0; k += 2, ++tries)
        if (shmget(static_cast<key_t>(k), 0, 0) == -1 && shmget(static_cast<key_t>(k + 1), 0, 0) == -1) n = k;
    ASSERT_NE(n, 0);
    temp_dir d;
    const std::string rc = d.write("key.rc", "DEBUG 1\nSHMNAME RC\nSHMKEY " + std::to_string(n) + "\n");
    const std::string sim = std::string(QX_BIN_DIR) + "/qxx_sim";
    run_result v = run_program(sim, {"-v", rc});
    EXPECT_NE(v.output.find("shared memory key  set to  " + std::to_string(n)), std::string::npos) << v.output;

    const pid_t pid = start_program(sim, {rc}, d.file("sim.out"));
    ASSERT_GT(pid, 0);
    struct stop_at_end {
        pid_t pid;
        long key;
        std::string lock;
        ~stop_at_end()
        {
            end_program(pid, SIGINT, 15000);
            // Only what this server made, should it not have removed it.
            for (long k : {key, key + 1}) {
                const int id = shmget(static_cast<key_t>(k), 0, 0);
                struct shmid_ds ds;
                if (id != -1 && shmctl(id, IPC_STAT, &ds) == 0 && ds.shm_cpid == pid) shmctl(id, IPC_RMID, nullptr);
            }
            if (read_file(lock).find(std::to_string(pid)) != std::string::npos) unlink(lock.c_str());
        }
    } stop{pid, n, lock_path_for(rc)};
    qx512_probe p{};
    ASSERT_TRUE(wait_until([&] { return qx512m_probe(rc.c_str(), &p) == QX512_PROBE_RUNNING; }, 20000))
        << read_file(d.file("sim.out"));
    EXPECT_EQ(p.key, n);
    EXPECT_EQ(p.stats_key, n + 1);
    EXPECT_EQ(p.server_pid, pid);
    EXPECT_NE(shmget(static_cast<key_t>(n + 1), 0, 0), -1);
    run_result r = qxcli({rc, "info"});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_EQ(qx7m_open_shm(0, rc.c_str(), -1), 0);
    qx7m_close_shm(0, 2);
}

}  // namespace
