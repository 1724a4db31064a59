#include "vzasem.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef QX_VZASEM_CREATE_MODE
#error "QX_VZASEM_CREATE_MODE (0600 or 0660) must be defined by the build"
#endif

namespace {

const ErrorType kNotObtained = static_cast<ErrorType>(-1);
const ErrorType kTimeoutTooLong = 99999;
const unsigned int kTimeoutLimitMs = 3604426;
const unsigned int kMinimumTimeoutMs = 100;
const unsigned int kMaximumIntervalMs = 2000;
const unsigned int kTriesPerTimeout = 20;
const unsigned int kMinimumTries = 5;

int64_t monotonicUs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Waits until the monotonic clock reaches deadlineUs; an interrupted select
// just goes on waiting for what is left.
void sleepUntilUs(int64_t deadlineUs)
{
    for (;;) {
        int64_t left = deadlineUs - monotonicUs();
        if (left <= 0)
            return;
        struct timeval tv;
        tv.tv_sec = static_cast<time_t>(left / 1000000);
        tv.tv_usec = static_cast<suseconds_t>(left % 1000000);
        select(0, nullptr, nullptr, nullptr, &tv);
    }
}

bool descriptorOf(int handle, int* fd)
{
    if (handle <= 0)
        return false;
    *fd = handle - 1;
    return true;
}

int setWholeFileLock(int fd, short type)
{
    struct flock fl;
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    fl.l_pid = 0;
    return fcntl(fd, F_SETLK, &fl);
}

} // namespace

namespace qxvza {

void Sleep(int milliseconds)
{
    if (milliseconds <= 0)
        return;
    sleepUntilUs(monotonicUs() + static_cast<int64_t>(milliseconds) * 1000);
}

} // namespace qxvza

extern "C" ErrorType VzaAccessSemaphore(const char* path, int* handle)
{
    if (path == nullptr || handle == nullptr)
        return EINVAL;
    // O_NONBLOCK keeps a FIFO or device planted under the lock name from
    // blocking the open; it changes nothing for a regular file's record lock.
    int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                  static_cast<mode_t>(QX_VZASEM_CREATE_MODE));
    if (fd < 0)
        return static_cast<ErrorType>(errno);
    struct stat st;
    ErrorType err = 0;
    if (fstat(fd, &st) != 0)
        err = static_cast<ErrorType>(errno);
    else if (!S_ISREG(st.st_mode))
        err = EINVAL;
    else if (st.st_uid != geteuid())
        err = EPERM;
    if (err != 0) {
        close(fd);
        return err;
    }
    *handle = fd + 1;
    return 0;
}

extern "C" ErrorType VzaAcquireSemaphore(int handle, unsigned int timeoutMs)
{
    if (timeoutMs >= kTimeoutLimitMs)
        return kTimeoutTooLong;
    if (timeoutMs < kMinimumTimeoutMs)
        timeoutMs = kMinimumTimeoutMs;
    unsigned int interval = timeoutMs / kTriesPerTimeout;
    if (interval > kMaximumIntervalMs)
        interval = kMaximumIntervalMs;
    unsigned int tries = timeoutMs / interval;
    if (tries < kMinimumTries)
        tries = kMinimumTries;

    int fd;
    if (!descriptorOf(handle, &fd))
        return kNotObtained;
    // Try i is followed by a wait up to start + (i + 1) intervals, so the
    // whole attempt ends tries * interval after it began however often a
    // signal interrupts the waits.
    const int64_t startUs = monotonicUs();
    for (unsigned int i = 0; i < tries; ++i) {
        if (setWholeFileLock(fd, F_WRLCK) == 0)
            return 0;
        if (errno != EAGAIN && errno != EACCES && errno != EINTR)
            return kNotObtained;
        sleepUntilUs(startUs + static_cast<int64_t>(i + 1) * interval * 1000);
    }
    return kNotObtained;
}

extern "C" ErrorType VzaReleaseSemaphore(int handle)
{
    int fd;
    if (!descriptorOf(handle, &fd))
        return kNotObtained;
    if (setWholeFileLock(fd, F_UNLCK) != 0)
        return kNotObtained;
    return 0;
}

extern "C" ErrorType VzaEndSemaphoreAccess(int handle)
{
    int fd;
    if (!descriptorOf(handle, &fd))
        return EBADF;
    if (close(fd) != 0)
        return static_cast<ErrorType>(errno);
    return 0;
}
