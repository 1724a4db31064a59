#include "lockfile.h"

#include "clock.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

// glibc before 2.35 only has the kernel's field name.
#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid
#endif

namespace {

// After the deadline the timer fires again at this period, in case its first
// signal arrived between the deadline check and the next wait.
const long kRetickNs = 5L * 1000 * 1000;

struct flock rangeOf(short type, off_t start, off_t length)
{
    struct flock fl;
    memset(&fl, 0, sizeof fl);   // l_pid must be 0 for an open-file lock
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    return fl;
}

int setCommand(QxLockOwner owner, bool wait)
{
    if (owner == QxLockOwner::OpenFile)
        return wait ? F_OFD_SETLKW : F_OFD_SETLK;
    return wait ? F_SETLKW : F_SETLK;
}

void wakeUp(int) {}

// The wake-up handler is installed while at least one thread of the process
// waits, and the disposition found before is put back after the last one.
std::mutex handlerMutex;
int handlerUsers = 0;
struct sigaction handlerBefore;

int installHandler()
{
    std::lock_guard<std::mutex> guard(handlerMutex);
    if (handlerUsers == 0) {
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = wakeUp;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;   // no SA_RESTART: the wait must end with EINTR
        if (sigaction(qxLockWakeSignal(), &sa, &handlerBefore) != 0)
            return errno;
    }
    ++handlerUsers;
    return 0;
}

void removeHandler()
{
    std::lock_guard<std::mutex> guard(handlerMutex);
    if (--handlerUsers == 0)
        sigaction(qxLockWakeSignal(), &handlerBefore, nullptr);
}

// Waits in the kernel's queue until the lock is granted or the deadline has
// passed. A timer of this thread, armed at the deadline, ends the wait.
int waitUntil(int fd, struct flock& fl, int command, const QxDeadline& deadline)
{
    const int sig = qxLockWakeSignal();
    int err = installHandler();
    if (err != 0)
        return err;

    struct sigevent sev;
    memset(&sev, 0, sizeof sev);
    sev.sigev_notify = SIGEV_THREAD_ID;
    sev.sigev_signo = sig;
    sev.sigev_notify_thread_id = gettid();
    timer_t timer;
    if (timer_create(CLOCK_MONOTONIC, &sev, &timer) != 0) {
        err = errno;
        removeHandler();
        return err;
    }
    struct itimerspec when;
    when.it_value = deadline.at();
    when.it_interval.tv_sec = 0;
    when.it_interval.tv_nsec = kRetickNs;
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, sig);
    sigset_t maskBefore;
    if (timer_settime(timer, TIMER_ABSTIME, &when, nullptr) != 0) {
        err = errno;
    } else if ((err = pthread_sigmask(SIG_UNBLOCK, &wake, &maskBefore)) == 0) {
        for (;;) {
            if (fcntl(fd, command, &fl) == 0) {
                err = 0;
                break;
            }
            err = errno;
            if (err != EINTR && err != EAGAIN && err != EACCES)
                break;
            if (deadline.passed()) {
                err = ETIMEDOUT;
                break;
            }
        }
        // Put the mask back only once no signal of the timer can be left
        // pending: one delivered later would meet the old disposition.
        pthread_sigmask(SIG_BLOCK, &wake, nullptr);
        timer_delete(timer);
        struct timespec none = {0, 0};
        while (sigtimedwait(&wake, nullptr, &none) == sig) {
        }
        pthread_sigmask(SIG_SETMASK, &maskBefore, nullptr);
        removeHandler();
        return err;
    }
    timer_delete(timer);
    removeHandler();
    return err;
}

}   // namespace

int qxLockWakeSignal()
{
    return SIGRTMAX - 1;
}

int qxOpenLockFile(const std::string& path, mode_t createMode)
{
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, createMode);
    if (fd < 0)
        return -1;
    struct stat st;
    int err = 0;
    if (fstat(fd, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode))
        err = EINVAL;
    else if (st.st_uid != geteuid() && st.st_uid != 0)
        err = EPERM;
    if (err != 0) {
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

int qxLockWithDeadline(int fd, short type, int timeoutMs, QxLockOwner owner, off_t start, off_t length)
{
    const QxDeadline deadline(timeoutMs);
    struct flock fl = rangeOf(type, start, length);
    // The lock is free most of the time: one request, no timer.
    for (;;) {
        if (fcntl(fd, setCommand(owner, false), &fl) == 0)
            return 0;
        if (errno != EINTR)
            break;
    }
    int err = errno;
    if (err != EAGAIN && err != EACCES)
        return err;
    if (timeoutMs == 0)
        return EWOULDBLOCK;
    if (timeoutMs < 0) {
        // No deadline: signals the caller handles only resume the wait.
        for (;;) {
            if (fcntl(fd, setCommand(owner, true), &fl) == 0)
                return 0;
            if (errno != EINTR)
                return errno;
        }
    }
    return waitUntil(fd, fl, setCommand(owner, true), deadline);
}

int qxUnlock(int fd, QxLockOwner owner, off_t start, off_t length)
{
    struct flock fl = rangeOf(F_UNLCK, start, length);
    for (;;) {
        if (fcntl(fd, setCommand(owner, false), &fl) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}
