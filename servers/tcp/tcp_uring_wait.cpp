#include "tcp_uring_wait.h"

#include <linux/io_uring.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// The futex wait in a ring came with kernel 6.7; older headers lack its
// numbers, which are fixed by the kernel's ABI.
#ifndef IORING_OP_FUTEX_WAIT
#define IORING_OP_FUTEX_WAIT 51
#endif
#ifndef FUTEX2_SIZE_U32
#define FUTEX2_SIZE_U32 0x02
#endif
#ifndef FUTEX_BITSET_MATCH_ANY
#define FUTEX_BITSET_MATCH_ANY 0xffffffffu
#endif
// The epoll wait in a ring came with kernel 6.15; its number is fixed too.
#ifndef IORING_OP_EPOLL_WAIT
#define IORING_OP_EPOLL_WAIT 59
#endif

namespace {

enum : uint64_t { tag_futex = 1, tag_poll = 2, tag_probe = 3 };

struct ring {
    int fd = -1;
    void* sq_map = nullptr;
    size_t sq_map_len = 0;
    void* cq_map = nullptr;  // the same as sq_map with a single mapping
    size_t cq_map_len = 0;
    io_uring_sqe* sqes = nullptr;
    size_t sqes_len = 0;
    unsigned* sq_head = nullptr;
    unsigned* sq_tail = nullptr;
    unsigned* sq_mask = nullptr;
    unsigned* sq_array = nullptr;
    unsigned* cq_head = nullptr;
    unsigned* cq_tail = nullptr;
    unsigned* cq_mask = nullptr;
    io_uring_cqe* cqes = nullptr;
    unsigned pending = 0;  // filled but not yet handed to the kernel
};

ring the_ring;
int supported = -1;  // -1 not probed yet
// Whether the ring takes the epoll set's events itself (else it polls the
// set, and the caller takes them with a second call).
bool epoll_in_ring = false;
bool active = false;
bool futex_armed = false;
bool poll_armed = false;
uint32_t* word = nullptr;
int watched_fd = -1;
// The kernel writes the set's events here when the armed wait completes,
// which it does only inside this thread's io_uring_enter.
epoll_event ring_events[uring_max_events];
unsigned armed_max = 0;

template <typename T>
T* at(void* base, unsigned offset)
{
    return reinterpret_cast<T*>(static_cast<char*>(base) + offset);
}

void ring_close(ring& r)
{
    if (r.sqes) munmap(r.sqes, r.sqes_len);
    if (r.cq_map && r.cq_map != r.sq_map) munmap(r.cq_map, r.cq_map_len);
    if (r.sq_map) munmap(r.sq_map, r.sq_map_len);
    if (r.fd >= 0) close(r.fd);
    r = ring{};
}

bool ring_open(ring& r)
{
    io_uring_params p;
    std::memset(&p, 0, sizeof p);
    // Completions are run by the one thread when it waits for them, which
    // spares it an interruption while it works; older kernels refuse these.
    p.flags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;
    long fd = syscall(__NR_io_uring_setup, 4u, &p);
    if (fd < 0 && errno == EINVAL) {
        std::memset(&p, 0, sizeof p);
        fd = syscall(__NR_io_uring_setup, 4u, &p);
    }
    if (fd < 0) return false;
    r.fd = static_cast<int>(fd);
    // The timeout of the wait travels in io_uring_enter's extended argument.
    if (!(p.features & IORING_FEAT_EXT_ARG)) {
        ring_close(r);
        return false;
    }
    r.sq_map_len = p.sq_off.array + p.sq_entries * sizeof(unsigned);
    r.cq_map_len = p.cq_off.cqes + p.cq_entries * sizeof(io_uring_cqe);
    const bool single = (p.features & IORING_FEAT_SINGLE_MMAP) != 0;
    if (single && r.cq_map_len > r.sq_map_len) r.sq_map_len = r.cq_map_len;
    r.sq_map = mmap(nullptr, r.sq_map_len, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, r.fd, IORING_OFF_SQ_RING);
    if (r.sq_map == MAP_FAILED) {
        r.sq_map = nullptr;
        ring_close(r);
        return false;
    }
    if (single)
        r.cq_map = r.sq_map;
    else {
        r.cq_map = mmap(nullptr, r.cq_map_len, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, r.fd,
                        IORING_OFF_CQ_RING);
        if (r.cq_map == MAP_FAILED) {
            r.cq_map = nullptr;
            ring_close(r);
            return false;
        }
    }
    r.sqes_len = p.sq_entries * sizeof(io_uring_sqe);
    void* sqes = mmap(nullptr, r.sqes_len, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, r.fd, IORING_OFF_SQES);
    if (sqes == MAP_FAILED) {
        ring_close(r);
        return false;
    }
    r.sqes = static_cast<io_uring_sqe*>(sqes);
    r.sq_head = at<unsigned>(r.sq_map, p.sq_off.head);
    r.sq_tail = at<unsigned>(r.sq_map, p.sq_off.tail);
    r.sq_mask = at<unsigned>(r.sq_map, p.sq_off.ring_mask);
    r.sq_array = at<unsigned>(r.sq_map, p.sq_off.array);
    r.cq_head = at<unsigned>(r.cq_map, p.cq_off.head);
    r.cq_tail = at<unsigned>(r.cq_map, p.cq_off.tail);
    r.cq_mask = at<unsigned>(r.cq_map, p.cq_off.ring_mask);
    r.cqes = at<io_uring_cqe>(r.cq_map, p.cq_off.cqes);
    return true;
}

// Only this thread fills the queue, so the tail is read plainly and
// published with a release for the kernel.
io_uring_sqe* next_sqe(ring& r)
{
    const unsigned tail = *r.sq_tail + r.pending;
    const unsigned idx = tail & *r.sq_mask;
    io_uring_sqe* sqe = &r.sqes[idx];
    std::memset(sqe, 0, sizeof *sqe);
    r.sq_array[idx] = idx;
    ++r.pending;
    return sqe;
}

void prep_futex_wait(ring& r, uint32_t* w, uint32_t value, uint64_t tag)
{
    io_uring_sqe* sqe = next_sqe(r);
    sqe->opcode = IORING_OP_FUTEX_WAIT;
    // Shared (no FUTEX2_PRIVATE): the word is in a segment of several processes.
    sqe->fd = FUTEX2_SIZE_U32;
    sqe->addr = reinterpret_cast<uintptr_t>(w);
    sqe->addr2 = value;
    sqe->addr3 = FUTEX_BITSET_MATCH_ANY;
    sqe->user_data = tag;
}

void prep_poll(ring& r, int fd)
{
    io_uring_sqe* sqe = next_sqe(r);
    sqe->opcode = IORING_OP_POLL_ADD;
    sqe->fd = fd;
    sqe->poll32_events = POLLIN;
    sqe->user_data = tag_poll;
}

void prep_epoll_wait(ring& r, int fd, epoll_event* evs, unsigned max, uint64_t tag)
{
    io_uring_sqe* sqe = next_sqe(r);
    sqe->opcode = IORING_OP_EPOLL_WAIT;
    sqe->fd = fd;
    sqe->addr = reinterpret_cast<uintptr_t>(evs);
    sqe->len = max;
    sqe->user_data = tag;
}

// Hands over what was filled and waits for one completion or the timeout.
int enter(ring& r, const timespec& timeout)
{
    __kernel_timespec ts{};
    ts.tv_sec = timeout.tv_sec;
    ts.tv_nsec = timeout.tv_nsec;
    io_uring_getevents_arg arg{};
    arg.ts = reinterpret_cast<uintptr_t>(&ts);
    const unsigned tail = *r.sq_tail + r.pending;
    __atomic_store_n(r.sq_tail, tail, __ATOMIC_RELEASE);
    r.pending = 0;
    // Entries the kernel left in the queue last time go along with the new ones.
    const unsigned to_submit = tail - __atomic_load_n(r.sq_head, __ATOMIC_ACQUIRE);
    return static_cast<int>(syscall(__NR_io_uring_enter, r.fd, to_submit, 1u,
                                    IORING_ENTER_GETEVENTS | IORING_ENTER_EXT_ARG, &arg, sizeof arg));
}

template <typename F>
void reap(ring& r, F&& on_cqe)
{
    unsigned head = *r.cq_head;
    const unsigned tail = __atomic_load_n(r.cq_tail, __ATOMIC_ACQUIRE);
    for (; head != tail; ++head) {
        const io_uring_cqe& c = r.cqes[head & *r.cq_mask];
        on_cqe(c.user_data, c.res);
    }
    __atomic_store_n(r.cq_head, head, __ATOMIC_RELEASE);
}

// A futex wait on a word that no longer holds the value must come back
// at once with EAGAIN; an unknown opcode or refused flags come back as
// EINVAL (or the ring refuses to be set up at all).
bool probe_futex(ring& r)
{
    uint32_t probe_word = 0;
    prep_futex_wait(r, &probe_word, 1, tag_probe);
    const timespec bound{1, 0};
    bool seen = false;
    int res = 0;
    for (int round = 0; round < 3 && !seen; ++round) {
        if (enter(r, bound) < 0 && errno != ETIME && errno != EINTR) return false;
        reap(r, [&](uint64_t tag, int result) {
            if (tag != tag_probe) return;
            seen = true;
            res = result;
        });
    }
    return seen && res == -EAGAIN;
}

// An epoll set with one readable eventfd must hand over exactly that event;
// a kernel without the operation answers EINVAL.
bool probe_epoll_wait(ring& r)
{
    const int efd = eventfd(1, EFD_CLOEXEC | EFD_NONBLOCK);
    const int ep = epoll_create1(EPOLL_CLOEXEC);
    bool ok = false;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = 0x5158'7463'7000ull;
    if (efd >= 0 && ep >= 0 && epoll_ctl(ep, EPOLL_CTL_ADD, efd, &ev) == 0) {
        epoll_event got[2] = {};
        prep_epoll_wait(r, ep, got, 2, tag_probe);
        const timespec bound{1, 0};
        bool seen = false;
        int res = 0;
        for (int round = 0; round < 3 && !seen; ++round) {
            if (enter(r, bound) < 0 && errno != ETIME && errno != EINTR) break;
            reap(r, [&](uint64_t tag, int result) {
                if (tag != tag_probe) return;
                seen = true;
                res = result;
            });
        }
        ok = seen && res == 1 && got[0].data.u64 == ev.data.u64 && (got[0].events & EPOLLIN) != 0;
    }
    if (efd >= 0) close(efd);
    if (ep >= 0) close(ep);
    return ok;
}

}  // namespace

bool uring_wait_supported()
{
    if (supported >= 0) return supported == 1;
    supported = 0;
    const char* env = std::getenv("QX_TCP_URING");
    if (env && std::strcmp(env, "0") == 0) return false;
    ring r;
    if (!ring_open(r)) return false;
    const bool ok = probe_futex(r);
    // QX_TCP_URING=poll keeps the ring but polls the epoll set, as a kernel before 6.15 does.
    epoll_in_ring = ok && !(env && std::strcmp(env, "poll") == 0) && probe_epoll_wait(r);
    ring_close(r);
    supported = ok ? 1 : 0;
    return ok;
}

bool uring_wait_open(uint32_t* doorbell, int epoll_fd)
{
    if (active) return word == doorbell && watched_fd == epoll_fd;
    if (!uring_wait_supported() || !ring_open(the_ring)) return false;
    word = doorbell;
    watched_fd = epoll_fd;
    futex_armed = poll_armed = false;
    active = true;
    return true;
}

bool uring_wait_active() { return active; }

unsigned uring_wait(uint32_t noted, const timespec& timeout, epoll_event* evs, int max, int* n)
{
    *n = 0;
    if (!active) return 0;
    ring& r = the_ring;
    // Each wait stays queued until it completes: a wait armed in an earlier
    // pass is still on the word's queue, so a client that saw the flag up
    // wakes it, whatever value it was armed with.
    if (!futex_armed) prep_futex_wait(r, word, noted, tag_futex);
    if (!poll_armed) {
        armed_max = static_cast<unsigned>(max < 1 ? 1 : max > uring_max_events ? uring_max_events : max);
        if (epoll_in_ring)
            prep_epoll_wait(r, watched_fd, ring_events, armed_max, tag_poll);
        else
            prep_poll(r, watched_fd);
    }
    futex_armed = poll_armed = true;
    if (enter(r, timeout) < 0 && errno != ETIME && errno != EINTR && errno != EAGAIN && errno != EBUSY) {
        // The ring broke under us: the caller goes over to the waiter thread.
        supported = 0;
        uring_wait_close();
        return uring_rang;
    }
    unsigned got = 0;
    bool broken = false;
    reap(r, [&](uint64_t tag, int res) {
        if (tag == tag_futex) {
            futex_armed = false;
            got |= uring_rang;
            if (res < 0 && res != -EAGAIN && res != -EINTR && res != -ECANCELED) broken = true;
        }
        else if (tag == tag_poll) {
            poll_armed = false;
            if (epoll_in_ring && res > 0) {
                const int k = res < max ? res : max;
                std::memcpy(evs, ring_events, static_cast<size_t>(k) * sizeof *evs);
                *n = k;
                got |= uring_epoll_taken;
            }
            else {
                // A failed epoll wait (a kernel that took it back?) leaves the set to the caller from now on.
                if (epoll_in_ring && res != -EINTR && res != -ECANCELED && res != -EAGAIN) epoll_in_ring = false;
                got |= uring_epoll_ready;
            }
        }
    });
    if (broken) {
        supported = 0;
        uring_wait_close();
    }
    return got;
}

void uring_wait_close()
{
    // Closing the ring cancels the waits still queued.
    ring_close(the_ring);
    active = futex_armed = poll_armed = false;
    word = nullptr;
    watched_fd = -1;
}
