// The lock file under /tmp that keeps a second server off the same segment.
// Servers often run as root and /tmp is writable by everyone, so the file is
// never opened through a symbolic link and nothing but a plain file with a
// single name is ever truncated or written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lock_file.h"
#include "rc_reader.h"
#include "server_skeleton.h"

void make_lock_file_path(char* out, int size, const char* key_file)
{
    if (size <= 0) return;
    int n = std::snprintf(out, static_cast<size_t>(size), "/tmp/qx_");
    for (const char* p = key_file; *p && n < size - 1; ++p, ++n)
        out[n] = (*p == '/' || *p == '.' || *p == ' ') ? '_' : *p;
    out[n] = '\0';
    if (n < size - 1) std::snprintf(out + n, static_cast<size_t>(size - n), "_A");
}

int lock_text_pid(const char* text, long n)
{
    if (n < 2 || n > 12) return 0;
    errno = 0;
    long pid = std::strtol(text, nullptr, 10);
    if (errno != 0 || pid <= 0 || pid > INT_MAX) return 0;
    return static_cast<int>(pid);
}

namespace {

// A plain file with one name: the only kind of lock file we read or write.
bool is_plain_file(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
}

// Pid of a live process named by the file's content, else 0.
int live_owner(int fd)
{
    char text[16] = {};
    int pid = lock_text_pid(text, read(fd, text, 15));
    if (pid == 0) return 0;
    // EPERM: the process lives but belongs to another user (a server run as root).
    bool alive = kill(static_cast<pid_t>(pid), SIGCONT) == 0 || errno == EPERM;
    return alive ? static_cast<int>(pid) : 0;
}

// A file we may read but not write still names its owner.
int owner_of_unwritable(const char* path)
{
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    int owner = is_plain_file(fd) ? live_owner(fd) : 0;
    close(fd);
    return owner > 0 ? owner : -1;
}

int write_own_pid(int fd)
{
    char text[24];
    int len = std::snprintf(text, sizeof text, "%d\n", static_cast<int>(getpid()));
    if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) return -1;
    return write(fd, text, static_cast<size_t>(len)) == len ? 0 : -1;
}

// The descriptor of our own lock file, open with its record lock for the
// life of the process: a server that starts at the same moment sees the
// lock even before it could read our pid.
int held_lock_fd = -1;

// LOCK_MODE and SHM_GROUP of the rc-file; the umask does not apply.
void set_lock_rights(int fd)
{
    if (rc_lock_mode >= 0) (void)fchmod(fd, static_cast<mode_t>(rc_lock_mode));
    if (rc_shm_group >= 0) (void)fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(rc_shm_group));
}

void keep_as_own_lock(int fd)
{
    set_lock_rights(fd);
    if (held_lock_fd >= 0) close(held_lock_fd);
    held_lock_fd = fd;
}

bool take_record_lock(int fd)
{
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    return fcntl(fd, F_SETLK, &fl) == 0;
}

// Pid of the process that holds the record lock, 0 when none does.
int record_lock_holder(int fd)
{
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (fcntl(fd, F_GETLK, &fl) != 0 || fl.l_type == F_UNLCK) return 0;
    return static_cast<int>(fl.l_pid);
}

constexpr int check_again = -100;

// A lock file that exists and is a plain file: its live owner, or ours now.
int check_existing(int fd)
{
    if (!take_record_lock(fd)) {
        int holder = record_lock_holder(fd);
        close(fd);
        return holder > 0 ? holder : check_again;
    }
    int owner = live_owner(fd);
    if (owner > 0) {
        close(fd);
        return owner;
    }
    // Rewritten through the descriptor already checked, not by name again.
    if (write_own_pid(fd) != 0) {
        close(fd);
        return -1;
    }
    keep_as_own_lock(fd);
    return 0;
}

// No lock file: a complete one (pid written, record lock held) is moved
// into place in one step, so that nobody ever reads it empty; "exists"
// means another server was quicker.
int create_new(const char* path)
{
    char temp[700];
    if (std::snprintf(temp, sizeof temp, "%s.%d.new", path, static_cast<int>(getpid())) >=
        static_cast<int>(sizeof temp))
        return -1;
    unlink(temp);
    int fd = open(temp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0664);
    if (fd < 0) return -1;
    set_lock_rights(fd);
    if (write_own_pid(fd) != 0 || !take_record_lock(fd)) {
        unlink(temp);
        close(fd);
        return -1;
    }
    int moved = renameat2(AT_FDCWD, temp, AT_FDCWD, path, RENAME_NOREPLACE);
    if (moved != 0 && errno == EINVAL) {
        // A file system without the exclusive rename: a second name, then
        // drop the first.
        moved = link(temp, path);
    }
    int err = errno;
    unlink(temp);
    if (moved != 0) {
        close(fd);
        return err == EEXIST ? check_again : -1;
    }
    keep_as_own_lock(fd);
    return 0;
}

int check_once(const char* path)
{
    // Look before opening: opening a device or FIFO can itself do harm.
    struct stat st;
    if (lstat(path, &st) == 0 && !S_ISREG(st.st_mode)) return lock_planted;
    // O_NOFOLLOW and the fstat check close the gap between the look and
    // the open; O_NONBLOCK keeps a FIFO swapped in meanwhile from hanging us.
    int fd = open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0 && errno == ELOOP) return lock_planted;
    if (fd >= 0) {
        if (!is_plain_file(fd)) {
            close(fd);
            return lock_planted;
        }
        return check_existing(fd);
    }
    if (errno == EACCES || errno == EROFS || errno == EPERM) return owner_of_unwritable(path);
    if (errno != ENOENT) return -1;
    return create_new(path);
}

}  // namespace

int lock_check(const char* path)
{
    // Two servers starting at once: the one that lost the race looks again
    // and then finds the winner's pid.
    for (int attempt = 0; attempt < 20; ++attempt) {
        int r = check_once(path);
        if (r != check_again) return r;
        usleep(5000);
    }
    return lock_contended;
}
