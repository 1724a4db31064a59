#include "SharedFile.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

struct flock firstByte(short type)
{
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    return fl;
}

long long nowMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void wakeUp(int) {}

} // namespace

SharedFile::SharedFile() : fd(-1), isLocked(false), fd_stream(nullptr) {}

SharedFile::~SharedFile()
{
    Close();
}

bool SharedFile::Open(const char* path)
{
    if (fd >= 0)
        Close();
    int f = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (f < 0)
        return false;
    struct stat st;
    if (fstat(f, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(f);
        return false;
    }
    fd = f;
    fd_stream = fdopen(fd, "a+");
    return true;
}

bool SharedFile::Lock()
{
    if (fd < 0)
        return false;
    if (isLocked)
        return true;
    struct flock fl = firstByte(F_WRLCK);
    while (fcntl(fd, F_SETLKW, &fl) != 0) {
        if (errno != EINTR)
            return false;
    }
    isLocked = true;
    return true;
}

bool SharedFile::Lock(int timeoutMs)
{
    if (fd < 0)
        return false;
    if (isLocked)
        return true;
    struct flock fl = firstByte(F_WRLCK);
    if (fcntl(fd, F_SETLK, &fl) == 0) {
        isLocked = true;
        return true;
    }
    if ((errno != EAGAIN && errno != EACCES) || timeoutMs <= 0)
        return false;
    // Wait in the kernel's queue of the lock, woken when it is released: a
    // poll between sleeps misses every short gap of a busy daemon and starves.
    // The timer interrupts the wait at the deadline (and again every 50 ms,
    // should its first signal land just before the wait began).
    struct sigaction onAlarm = {}, previous;
    onAlarm.sa_handler = wakeUp;
    sigemptyset(&onAlarm.sa_mask);
    onAlarm.sa_flags = 0;   // no SA_RESTART: the wait must end with EINTR
    if (sigaction(SIGALRM, &onAlarm, &previous) != 0)
        return false;
    struct itimerval timer = {}, previousTimer;
    timer.it_value.tv_sec = timeoutMs / 1000;
    timer.it_value.tv_usec = (timeoutMs % 1000) * 1000;
    timer.it_interval.tv_usec = 50 * 1000;
    long long deadline = nowMs() + timeoutMs;
    bool ok = false;
    if (setitimer(ITIMER_REAL, &timer, &previousTimer) == 0) {
        for (;;) {
            if (fcntl(fd, F_SETLKW, &fl) == 0) {
                ok = true;
                break;
            }
            if (errno != EINTR || nowMs() >= deadline)
                break;
        }
        struct itimerval off = {};
        setitimer(ITIMER_REAL, &off, nullptr);
    }
    sigaction(SIGALRM, &previous, nullptr);
    isLocked = ok;
    return ok;
}

bool SharedFile::UnLock()
{
    if (fd < 0)
        return false;
    if (!isLocked)
        return true;
    struct flock fl = firstByte(F_UNLCK);
    if (fcntl(fd, F_SETLK, &fl) != 0)
        return false;
    isLocked = false;
    return true;
}

bool SharedFile::Close()
{
    if (fd < 0)
        return false;
    if (isLocked)
        UnLock();
    int rc;
    if (fd_stream != nullptr)
        rc = fclose(fd_stream);   // closes fd as well
    else
        rc = close(fd);
    fd = -1;
    fd_stream = nullptr;
    isLocked = false;
    return rc == 0;
}

bool SharedFile::Write(const char* text)
{
    return fd_stream != nullptr && fputs(text, fd_stream) >= 0 && fflush(fd_stream) == 0;
}

bool SharedFile::SClose()
{
    if (fd_stream == nullptr)
        return false;
    int rc = fclose(fd_stream);
    fd_stream = nullptr;
    fd = -1;
    isLocked = false;
    return rc == 0;
}
