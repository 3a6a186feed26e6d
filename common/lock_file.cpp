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
    ssize_t n = read(fd, text, 15);
    if (n < 2 || n > 12) return 0;
    errno = 0;
    long pid = std::strtol(text, nullptr, 10);
    if (errno != 0 || pid <= 0 || pid > INT_MAX) return 0;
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

}  // namespace

int lock_check(const char* path)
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
        int owner = live_owner(fd);
        if (owner > 0) {
            close(fd);
            return owner;
        }
        // Rewritten through the descriptor already checked, not by name again.
        int r = write_own_pid(fd);
        close(fd);
        return r;
    }
    if (errno == EACCES || errno == EROFS || errno == EPERM) return owner_of_unwritable(path);
    if (errno != ENOENT) return -1;
    fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0664);
    if (fd < 0) return -1;
    int r = write_own_pid(fd);
    close(fd);
    return r;
}
