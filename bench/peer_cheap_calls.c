/* Loaded into the peer player by peer_speed.py --cheap-calls (LD_PRELOAD).
 *
 * Every tick xmp asks the terminal for its process group, the process for its
 * own, and sets its two job-control signal handlers again: six system calls
 * whose answers do not change, besides one write of a few kilobytes. Where a
 * system call costs microseconds (as in some virtual machines), that is a
 * large part of its time, and the ratio measured there does not hold on a
 * machine where they cost a tenth of that. Answering the repeats here and
 * gathering the writes into 64 KB ones (the size our export writes) leaves the
 * peer the work that costs the same everywhere. The output is unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

enum { kSignals = 65, kFds = 8 };

static pid_t group;
static sighandler_t handlers[kSignals];
static int handler_known[kSignals];
static int tty_errno[kFds];
static char pending[65536];
static size_t used;
static int pending_fd = -1;

static void *next(const char *name) { return dlsym(RTLD_NEXT, name); }

static void flush_pending(void) {
    static ssize_t (*real_write)(int, const void *, size_t);
    if (!real_write) real_write = (ssize_t (*)(int, const void *, size_t))next("write");
    size_t done = 0;
    while (done < used) {
        const ssize_t n = real_write(pending_fd, pending + done, used - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += (size_t)n;
    }
    used = 0;
}

pid_t getpgrp(void) {
    if (!group) group = ((pid_t (*)(void))next("getpgrp"))();
    return group;
}

pid_t tcgetpgrp(int fd) {
    if (fd >= 0 && fd < kFds && tty_errno[fd]) {
        errno = tty_errno[fd];
        return -1;
    }
    const pid_t r = ((pid_t (*)(int))next("tcgetpgrp"))(fd);
    if (r == -1 && errno == ENOTTY && fd >= 0 && fd < kFds) tty_errno[fd] = ENOTTY;
    return r;
}

sighandler_t signal(int sig, sighandler_t handler) {
    if (sig > 0 && sig < kSignals && handler_known[sig] && handlers[sig] == handler) return handler;
    const sighandler_t r = ((sighandler_t (*)(int, sighandler_t))next("signal"))(sig, handler);
    if (r != SIG_ERR && sig > 0 && sig < kSignals) {
        handlers[sig] = handler;
        handler_known[sig] = 1;
    }
    return r;
}

ssize_t write(int fd, const void *p, size_t n) {
    if (fd <= 2 || n >= sizeof pending) {  /* the terminal, or a write as large as the buffer */
        if (fd == pending_fd && used) flush_pending();
        return ((ssize_t (*)(int, const void *, size_t))next("write"))(fd, p, n);
    }
    if (fd != pending_fd || used + n > sizeof pending) {
        if (used) flush_pending();
        pending_fd = fd;
    }
    memcpy(pending + used, p, n);
    used += n;
    return (ssize_t)n;
}

off_t lseek(int fd, off_t offset, int whence) {
    if (fd == pending_fd && used) flush_pending();
    return ((off_t (*)(int, off_t, int))next("lseek"))(fd, offset, whence);
}

int close(int fd) {
    if (fd == pending_fd && used) flush_pending();
    return ((int (*)(int))next("close"))(fd);
}

__attribute__((destructor)) static void at_exit_flush(void) {
    if (used) flush_pending();
}
