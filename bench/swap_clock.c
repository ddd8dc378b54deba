// swap_clock: preloaded into a viewer by the benchmark, it writes one line per buffer swap to
// the file named by BENCH_SWAP_LOG: the monotonic clock in nanoseconds, the drawable, and the
// nanoseconds the swapping thread spent waiting for events (in poll, select and their kin)
// since its previous swap. An interval between two swaps less that wait is the time the viewer
// was busy with the frame, whether or not its toolkit holds frames back to a fixed rate. The
// benchmark reads it the same way for every viewer. Without the variable nothing is written;
// the swap and the waits themselves are unchanged.
#define _GNU_SOURCE
#include <GL/glx.h>
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <sys/select.h>
#include <time.h>

static __thread long long swap_clock_waited; // ns spent waiting since this thread's last swap
static __thread int swap_clock_in_swap;      // Waits inside the swap belong to the frame

static long long swap_clock_ns(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

// The next definition of a function: a viewer that loads its GL library privately (Qt's
// plugins do) keeps it out of the RTLD_NEXT search, so open the library by name then.
static void *swap_clock_next(const char *name, const char *library) {
    void *next = dlsym(RTLD_NEXT, name);
    if (next || !library) return next;
    void *handle = dlopen(library, RTLD_LAZY);
    return handle ? dlsym(handle, name) : NULL;
}

// Adds a wait that began at `start` to the calling thread's waiting time.
static void swap_clock_count(long long start) {
    if (!swap_clock_in_swap) swap_clock_waited += swap_clock_ns() - start;
}

int poll(struct pollfd *fds, nfds_t n, int timeout) {
    static int (*next)(struct pollfd *, nfds_t, int) = NULL;
    if (!next) next = swap_clock_next("poll", NULL);
    long long start = swap_clock_ns();
    int result = next(fds, n, timeout);
    swap_clock_count(start);
    return result;
}

int ppoll(struct pollfd *fds, nfds_t n, const struct timespec *timeout, const sigset_t *mask) {
    static int (*next)(struct pollfd *, nfds_t, const struct timespec *, const sigset_t *) = NULL;
    if (!next) next = swap_clock_next("ppoll", NULL);
    long long start = swap_clock_ns();
    int result = next(fds, n, timeout, mask);
    swap_clock_count(start);
    return result;
}

int select(int n, fd_set *readable, fd_set *writable, fd_set *failed, struct timeval *timeout) {
    static int (*next)(int, fd_set *, fd_set *, fd_set *, struct timeval *) = NULL;
    if (!next) next = swap_clock_next("select", NULL);
    long long start = swap_clock_ns();
    int result = next(n, readable, writable, failed, timeout);
    swap_clock_count(start);
    return result;
}

int epoll_wait(int fd, struct epoll_event *events, int n, int timeout) {
    static int (*next)(int, struct epoll_event *, int, int) = NULL;
    if (!next) next = swap_clock_next("epoll_wait", NULL);
    long long start = swap_clock_ns();
    int result = next(fd, events, n, timeout);
    swap_clock_count(start);
    return result;
}

typedef void (*SwapFn)(Display *, GLXDrawable);

void glXSwapBuffers(Display *display, GLXDrawable drawable) {
    static SwapFn next = NULL;
    static FILE *log = NULL;
    static int opened = 0;
    if (!next) next = (SwapFn)swap_clock_next("glXSwapBuffers", "libGL.so.1");
    if (!opened) {
        const char *path = getenv("BENCH_SWAP_LOG");
        log = path ? fopen(path, "w") : NULL;
        opened = 1;
    }
    swap_clock_in_swap = 1;
    next(display, drawable);
    swap_clock_in_swap = 0;
    if (!log) return;
    // One line per swap, flushed at once: the benchmark reads the file while the viewer runs.
    fprintf(log, "%lld %lu %lld\n", swap_clock_ns(), (unsigned long)drawable, swap_clock_waited);
    fflush(log);
    swap_clock_waited = 0;
}
