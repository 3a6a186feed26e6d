/*
 * Runs a simulator on an rc-file in a private directory and attaches the client library to it,
 * which needs the simulator to be up first; teardown goes the other way round. The helpers beside
 * it freeze a server with signals, catch what is printed on descriptor 1, and run client code in a
 * forked child whose result travels back through the exit status.
 */
#include "client_fixture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

sim_server::sim_server(const std::string& extra_rc)
{
    proc_ = server_on_rc(dir_, "qxx_sim", "sim.rc", "SHMNAME RC\n" + extra_rc, "sim.out");
    rc_ = dir_.file("sim.rc");
}

// The simulator's pacing is its own: the test's QX_FAST_WAKE is the
// client's. QX_TEST_WAKE_MIX runs the same tests against an old server
// (old_server: started with QX_FAST_WAKE=0), as an old client (old_client:
// QX_FAST_WAKE=0 in the test's environment only), or both (old_both).
bool sim_server::start()
{
    const char* mix_env = std::getenv("QX_TEST_WAKE_MIX");
    const std::string mix = mix_env ? mix_env : "";
    if (mix == "old_client" || mix == "old_both") setenv("QX_FAST_WAKE", "0", 1);
    const char* client_env = std::getenv("QX_FAST_WAKE");
    const std::string saved = client_env ? client_env : "";
    if (mix == "old_server" || mix == "old_both")
        setenv("QX_FAST_WAKE", "0", 1);
    else
        unsetenv("QX_FAST_WAKE");
    bool up = proc_->start();
    if (client_env)
        setenv("QX_FAST_WAKE", saved.c_str(), 1);
    else
        unsetenv("QX_FAST_WAKE");
    return up;
}

void ClientTest::SetUp()
{
    ASSERT_TRUE(sim_.start()) << sim_.process().output();
    attach(sim_.rc_file());
}

void ClientTest::TearDown()
{
    EndToEndTest::TearDown();
    sim_.stop();
}

paused_server::paused_server(int pid) : pid_(pid)
{
    if (pid_ > 0) kill(pid_, SIGSTOP);
}

void paused_server::resume()
{
    if (pid_ > 0) kill(pid_, SIGCONT);
    // Forgetting the pid lets the destructor call this again without a second signal.
    pid_ = 0;
}

std::string capture_stdout(const std::function<void()>& fn)
{
    temp_dir d;
    std::string path = d.file("stdout.txt");
    // Text still buffered belongs to the real output and must leave before descriptor 1 is
    // redirected.
    std::fflush(stdout);
    int saved = dup(1);
    FILE* f = std::fopen(path.c_str(), "w");
    dup2(fileno(f), 1);
    fn();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::fclose(f);
    return read_file(path);
}

int wait_child(pid_t pid, int timeout_ms)
{
    int st = 0;
    for (int waited = 0; waited <= timeout_ms; waited += 5) {
        pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid) {
            if (!WIFEXITED(st)) return -1001;
            // An exit status has only 8 bits: -13 leaves the child as 243 and the cast makes it
            // -13 again.
            return static_cast<int8_t>(WEXITSTATUS(st));
        }
        usleep(5000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1000;
}

int in_child(const std::function<int()>& fn, int timeout_ms, pid_t* child_out)
{
    // Otherwise the child would inherit the buffered text and could print it a second time.
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) _exit(static_cast<uint8_t>(fn()));
    if (child_out) *child_out = pid;
    if (timeout_ms < 0) return 0;
    return wait_child(pid, timeout_ms);
}
