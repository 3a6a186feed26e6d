/*
 * Starts programs with fork and exec, waits for them within a time limit and looks after the
 * System V segment and lock file a server creates. server_process builds on these helpers:
 * launch() makes sure the key is free or ours, start() waits until the segment carries the new
 * pid, and stop() and cleanup() end the process and remove what it left. The set of pids started
 * here decides which segments may be used or removed, so each launch has to enter its child there.
 */
#include "server_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <set>

#include "temp_dir.h"

namespace {

// A death by signal is reported the way shells do it: SIGKILL, number 9, gives 137.
int decode_status(int st)
{
    if (WIFEXITED(st)) return WEXITSTATUS(st);
    if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
    return -1;
}

pid_t spawn(const std::string& program, const std::vector<std::string>& args,
            const std::string& out_file, const std::string& cwd,
            server_stdout how = server_stdout::to_file, const start_gate* gate = nullptr)
{
    int pipe_fds[2] = {-1, -1};
    if (how == server_stdout::broken_pipe) {
        if (pipe(pipe_fds) != 0) return -1;
        // No reader anywhere, before the child can write a byte.
        close(pipe_fds[0]);
    }
    pid_t pid = fork();
    if (pid != 0) {
        if (pipe_fds[1] >= 0) close(pipe_fds[1]);
        return pid;
    }
    if (gate) {
        // End of file once the test closes the gate's writing end.
        close(gate->write_fd());
        char c;
        while (read(gate->read_fd(), &c, 1) < 0 && errno == EINTR) {
        }
        close(gate->read_fd());
    }
    int fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        dup2(fd, 1);
        // Output and errors share one open file and so one write position; neither overwrites the
        // other.
        dup2(fd, 2);
        close(fd);
    }
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    // If a standard descriptor was closed before, open may have returned 0, 1 or 2 itself, and
    // closing that would undo the redirection.
    if (devnull > 2) close(devnull);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    // The program gets the default dispositions, whatever the test runner set.
    signal(SIGPIPE, SIG_DFL);
    // Comes after the redirection to the file, so that with closed and broken_pipe standard error
    // still reaches it.
    switch (how) {
    case server_stdout::to_file: break;
    case server_stdout::closed: close(1); break;
    case server_stdout::all_closed:
        for (int n = 0; n <= 2; ++n) close(n);
        break;
    case server_stdout::broken_pipe:
        dup2(pipe_fds[1], 1);
        close(pipe_fds[1]);
        break;
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // _exit leaves out the exit handlers and stdio buffers copied from the test runner. 127 marks
    // a program that could not be run, 126 above a directory that could not be entered.
    _exit(127);
}

// Waits for pid for at most timeout_ms; the exit status or -1.
int wait_bounded(pid_t pid, int timeout_ms)
{
    // The first look comes before any sleep, so even a limit of 0 notices a child that has already
    // ended; 10 ms gives three looks, at 0, 5 and 10.
    for (int waited = 0; waited <= timeout_ms; waited += 5) {
        int st = 0;
        pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid) return decode_status(st);
        if (r < 0) return -1;
        usleep(5000);
    }
    return -1;
}

int segment_id(const std::string& key_file)
{
    key_t key = ftok(key_file.c_str(), 'A');
    if (key == -1) return -1;
    // Size 0 without IPC_CREAT only looks up a segment and never makes one.
    return shmget(key, 0, 0);
}

// Every server this test process started: only their segments are removed.
std::set<int>& own_server_pids()
{
    static std::set<int> pids;
    return pids;
}

int creator_of(int id)
{
    struct shmid_ds ds;
    if (shmctl(id, IPC_STAT, &ds) != 0) return -1;
    return static_cast<int>(ds.shm_cpid);
}

}  // namespace

pid_t start_program(const std::string& program, const std::vector<std::string>& args,
                    const std::string& out_file)
{
    return spawn(program, args, out_file, "");
}

void end_program(pid_t pid, int sig, int timeout_ms)
{
    if (pid <= 0) return;
    kill(pid, sig);
    // The killed child is still waited for, or it would stay behind as a zombie.
    if (wait_bounded(pid, timeout_ms) == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       int timeout_ms, const std::string& cwd)
{
    temp_dir out_dir;
    std::string out = out_dir.file("out.txt");
    pid_t pid = spawn(program, args, out, cwd);
    int st = wait_bounded(pid, timeout_ms);
    // st stays -1 after the kill, which tells the caller that the program ran out of time.
    if (st == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return {st, read_file(out)};
}

std::string lock_path_for(const std::string& key_file)
{
    std::string p = "/tmp/qx_";
    // "/etc/qx/a b.rc" becomes "/tmp/qx__etc_qx_a_b_rc_A".
    for (char c : key_file) p += (c == '/' || c == '.' || c == ' ') ? '_' : c;
    return p + "_A";
}

shm_segment* attach_segment(const std::string& key_file)
{
    int id = segment_id(key_file);
    if (id < 0) return nullptr;
    void* p = shmat(id, nullptr, 0);
    // shmat reports failure as the pointer value -1, not as null.
    if (p == reinterpret_cast<void*>(-1)) return nullptr;
    return static_cast<shm_segment*>(p);
}

bool segment_exists(const std::string& key_file) { return segment_id(key_file) >= 0; }

int segment_creator(const std::string& key_file)
{
    int id = segment_id(key_file);
    return id < 0 ? -1 : creator_of(id);
}

// ftok builds the key from the file's inode, so a new file with the same content under the same
// name usually gets another key. The hard link keeps the old inode in use; otherwise the file
// system could hand the same number out again.
bool renew_key_file(const std::string& key_file)
{
    struct stat st;
    if (stat(key_file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::string content = read_file(key_file);
    // The old inode keeps a name of its own until the directory goes.
    for (int n = 0; n < 100; ++n) {
        std::string old_name = key_file + ".key-in-use." + std::to_string(n);
        if (link(key_file.c_str(), old_name.c_str()) != 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        std::string fresh = key_file + ".fresh";
        unlink(fresh.c_str());
        int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL, st.st_mode & 07777);
        if (fd < 0) return false;
        bool written = write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
        close(fd);
        // rename puts the new file in place in one step, so the name never goes missing.
        return written && rename(fresh.c_str(), key_file.c_str()) == 0;
    }
    return false;
}

start_gate::start_gate()
{
    // Close-on-exec: no program started meanwhile keeps the gate shut.
    if (pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
}

start_gate::~start_gate()
{
    open();
    if (fds_[0] >= 0) close(fds_[0]);
}

void start_gate::open()
{
    if (fds_[1] >= 0) close(fds_[1]);
    // Makes a second open() harmless: the number may belong to another descriptor by then.
    fds_[1] = -1;
}

server_process::server_process(std::string program, std::vector<std::string> args,
                               std::string key_file, std::string output_file)
    : program_(std::move(program)), args_(std::move(args)), key_file_(std::move(key_file)),
      output_file_(std::move(output_file))
{
}

server_process::~server_process()
{
    if (pid_ > 0 && exit_status_ == -1) stop(5000);
    cleanup();
}

bool server_process::launch(const start_gate* gate)
{
    // ftok keys can collide, and a server takes over a segment of the right
    // size: never start one on a key that names somebody else's segment.
    auto key_usable = [&] {
        int creator = segment_creator(key_file_);
        // creator_of gives -1 also for a segment that exists but cannot be queried, so only a key
        // without any segment counts as free in that case.
        return creator == -1 ? !segment_exists(key_file_) : own_server_pids().count(creator) > 0;
    };
    bool usable = false;
    for (int attempt = 0; attempt < 20 && !usable; ++attempt) {
        usable = key_usable();
        if (!usable && !renew_key_file(key_file_)) break;
    }
    if (!usable) return false;

    // A second start of the same object: the last run's segment and exit
    // status are not this run's.
    detach();
    exit_status_ = -1;
    pid_ = spawn(program_, args_, output_file_, "", stdout_, gate);
    if (pid_ <= 0) return false;
    own_server_pids().insert(pid_);
    return true;
}

bool server_process::start(int timeout_ms)
{
    if (!launch()) return false;
    return wait_until(
        [&] {
            // Attaches only to a segment made by a server of this test process. One left by an
            // earlier run still holds the old pid, so the wait goes on until the new server has
            // entered its own.
            if (!seg_ && own_server_pids().count(segment_creator(key_file_)) > 0) seg_ = attach_segment(key_file_);
            return seg_ && shm_load(seg_->hdr.server_pid) == pid_;
        },
        timeout_ms);
}

int server_process::wait_exit(int timeout_ms)
{
    if (pid_ <= 0) return -1;
    if (exit_status_ != -1) return exit_status_;
    // A timeout leaves -1, which counts as still running, so waiting or stopping can be tried
    // again.
    exit_status_ = wait_bounded(pid_, timeout_ms);
    return exit_status_;
}

int server_process::stop(int timeout_ms)
{
    if (pid_ <= 0) return -1;
    if (exit_status_ != -1) return exit_status_;
    kill(pid_, SIGINT);
    int st = wait_exit(timeout_ms);
    if (st == -1) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        // Recorded so that neither a later stop() nor the destructor signals a pid that has been
        // reaped; this call still returns -1 to show that SIGINT was not enough.
        exit_status_ = 128 + SIGKILL;
        return -1;
    }
    return st;
}

std::string server_process::output() const { return read_file(output_file_); }
std::string server_process::lock_file() const { return lock_path_for(key_file_); }

void server_process::detach()
{
    if (seg_) shmdt(seg_);
    seg_ = nullptr;
}

void server_process::cleanup()
{
    detach();
    // A server that died leaves its segment and lock file; never leave them,
    // and never remove a segment that none of our servers made.
    int id = segment_id(key_file_);
    if (id >= 0 && own_server_pids().count(creator_of(id)) > 0) shmctl(id, IPC_RMID, nullptr);
    unlink(lock_file().c_str());
}
