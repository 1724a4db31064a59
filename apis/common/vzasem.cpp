/*
 * Turns a lock file's descriptor into an integer handle and maps lock calls on it to the
 * interface's return values. Access opens the file and hands out descriptor + 1; the other calls
 * convert that back before they lock, unlock or close. No state is kept here: the lock lives in
 * the kernel, tied to process and file, so callers must carry the handle from access to the end.
 */
#include "vzasem.h"

#include "clock.h"
#include "lockfile.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <sys/select.h>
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

// Descriptor 0 is valid, so the shift by one keeps handle 0 free to mean none. On false *fd stays
// unset and must not be used.
bool descriptorOf(int handle, int* fd)
{
    if (handle <= 0)
        return false;
    *fd = handle - 1;
    return true;
}

}   // namespace

namespace qxvza {

void Sleep(int milliseconds)
{
    // An interrupted select just goes on waiting for what is left.
    const QxDeadline deadline(milliseconds);
    while (!deadline.passed()) {
        int64_t leftUs = deadline.leftNs() / 1000;
        struct timeval tv;
        tv.tv_sec = static_cast<time_t>(leftUs / 1000000);
        // Microseconds must stay below one million: 1500000 left becomes 1 s and 500000 us.
        tv.tv_usec = static_cast<suseconds_t>(leftUs % 1000000);
        select(0, nullptr, nullptr, nullptr, &tv);
    }
}

}   // namespace qxvza

extern "C" ErrorType VzaAccessSemaphore(const char* path, int* handle)
{
    if (path == nullptr || handle == nullptr)
        return EINVAL;
    int fd = qxOpenLockFile(path, static_cast<mode_t>(QX_VZASEM_CREATE_MODE));
    if (fd < 0)
        return static_cast<ErrorType>(errno);
    *handle = fd + 1;
    return 0;
}

extern "C" ErrorType VzaAcquireSemaphore(int handle, unsigned int timeoutMs)
{
    if (timeoutMs >= kTimeoutLimitMs)
        return kTimeoutTooLong;
    // Must precede the division: a time-out below 20 would make the interval 0 and the next
    // division fail.
    if (timeoutMs < kMinimumTimeoutMs)
        timeoutMs = kMinimumTimeoutMs;
    unsigned int interval = timeoutMs / kTriesPerTimeout;
    if (interval > kMaximumIntervalMs)
        interval = kMaximumIntervalMs;
    // For 3604425 the interval is capped at 2000, giving 1802 tries and a wait of 3604000 ms,
    // which fits an int.
    unsigned int tries = timeoutMs / interval;
    if (tries < kMinimumTries)
        tries = kMinimumTries;

    int fd;
    if (!descriptorOf(handle, &fd))
        return kNotObtained;
    // The tries and their intervals give the whole time the caller grants;
    // waiting in the lock's queue for that long takes the lock as soon as its
    // holder lets go instead of at the next try.
    if (qxLockWithDeadline(fd, F_WRLCK, static_cast<int>(tries * interval)) != 0)
        return kNotObtained;
    return 0;
}

extern "C" ErrorType VzaReleaseSemaphore(int handle)
{
    int fd;
    if (!descriptorOf(handle, &fd))
        return kNotObtained;
    if (qxUnlock(fd) != 0)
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
