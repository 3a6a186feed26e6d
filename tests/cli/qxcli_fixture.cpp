/*
 * Runs the real qxcli for the tests, either to its end or in the background, and owns the
 * simulator it talks to. Input and output pass through files in temporary directories that live as
 * long as the run or the object using them.
 */
#include "qxcli_fixture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

std::string qxcli_path() { return std::string(QX_BIN_DIR) + "/qxcli"; }

run_result qxcli(const std::vector<std::string>& args, const std::string& stdin_text)
{
    if (stdin_text.empty()) return run_program(qxcli_path(), args);
    temp_dir d;
    std::string in = d.write("stdin.txt", stdin_text);
    // The shell takes the path as $0 and the rest as "$@", so arguments are never parsed as shell
    // text; exec makes the exit status qxcli's own.
    std::string cmd = "exec \"$0\" \"$@\" < " + in;
    std::vector<std::string> sh_args{"-c", cmd, qxcli_path()};
    sh_args.insert(sh_args.end(), args.begin(), args.end());
    return run_program("/bin/sh", sh_args);
}

run_result qxcli_apart(const std::vector<std::string>& args, std::string& stderr_text,
                       const std::string& stdin_text)
{
    temp_dir d;
    std::string in = d.write("stdin.txt", stdin_text);
    std::string err = d.file("stderr.txt");
    std::string cmd = "exec \"$0\" \"$@\" < " + in + " 2> " + err;
    std::vector<std::string> sh_args{"-c", cmd, qxcli_path()};
    sh_args.insert(sh_args.end(), args.begin(), args.end());
    run_result r = run_program("/bin/sh", sh_args);
    // Read before d goes out of scope and the file with it.
    stderr_text = read_file(err);
    return r;
}

qxcli_sim::qxcli_sim(const std::string& extra_rc)
{
    rc_ = dir_.write("sim.rc", "SHMNAME RC\n" + extra_rc);
    proc_ = std::make_unique<server_process>(std::string(QX_BIN_DIR) + "/qxx_sim",
                                             std::vector<std::string>{rc_}, rc_,
                                             dir_.file("sim.out"));
}

bool qxcli_sim::all_blocks_free() const
{
    shm_segment* seg = proc_->segment();
    // Without a segment nothing is known about the blocks, so the answer is no.
    if (!seg) return false;
    for (const auto& b : seg->blocks)
        if (shm_load(b.command) != CMD_FREE) return false;
    return true;
}

qxcli_running::qxcli_running(const std::vector<std::string>& args)
{
    std::string out = dir_.file("out.txt");
    std::string program = qxcli_path();
    // Built before the fork, so the child only has to open, redirect and exec. argv points into
    // program and copy, which must stay unchanged until then.
    std::vector<char*> argv{program.data()};
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        execv(program.c_str(), argv.data());
        // Reached only if execv fails; _exit keeps the child from running the test program's exit
        // handlers.
        _exit(127);
    }
}

qxcli_running::~qxcli_running()
{
    // A set status_ means the child has been reaped and its pid may be in use again, so no signal
    // is sent.
    if (pid_ > 0 && status_ == -1 && wait(0) == -1) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::string qxcli_running::output() const { return read_file(dir_.file("out.txt")); }

int qxcli_running::wait(int timeout_ms)
{
    // A child can be reaped only once, so later calls return the kept status. A death by signal
    // counts as 128 plus its number, 137 for SIGKILL.
    if (status_ != -1) return status_;
    int st = 0;
    bool done = wait_until([&] { return waitpid(pid_, &st, WNOHANG) == pid_; }, timeout_ms);
    if (!done) return -1;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return status_;
}
