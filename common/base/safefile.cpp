#include "safefile.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

std::string directoryOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

int64_t monotonicMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Opens the temporary file of a rewrite, locked and emptied. Each file has
// one temporary name, taken under an exclusive lock on the temporary file
// itself: a writer killed mid-rewrite leaves at most that one file behind,
// and the next writer of the file takes it over. A waiter may end up holding
// the inode the previous writer renamed into place (or removed), so the name
// is checked again once the lock is held.
int openLockedTemp(const std::string& temp, int* out)
{
    const int64_t deadline = monotonicMs() + kSafeRewriteLockMs;
    for (;;) {
        int fd = open(temp.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0)
            return errno;
        struct stat st;
        if (fstat(fd, &st) != 0) {
            int err = errno;
            close(fd);
            return err;
        }
        // Never write through something that is not a plain file of ours
        // (or of root, whose daemons share files with the agents).
        if (!S_ISREG(st.st_mode) || (st.st_uid != geteuid() && st.st_uid != 0)) {
            close(fd);
            return EPERM;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int err = errno;
            close(fd);
            if (err != EWOULDBLOCK && err != EINTR)
                return err;
            if (monotonicMs() >= deadline)
                return ETIMEDOUT;
            struct timespec pause = {0, 2 * 1000 * 1000};
            nanosleep(&pause, nullptr);
            continue;
        }
        struct stat named;
        if (lstat(temp.c_str(), &named) != 0 || named.st_dev != st.st_dev || named.st_ino != st.st_ino) {
            close(fd);
            if (monotonicMs() >= deadline)
                return ETIMEDOUT;
            continue;
        }
        // A second name would make the rewrite show through it.
        if (named.st_nlink != 1) {
            close(fd);
            return EPERM;
        }
        if (ftruncate(fd, 0) != 0) {
            int err = errno;
            close(fd);
            return err;
        }
        *out = fd;
        return 0;
    }
}

} // namespace

int safeRewrite(const std::string& path, const std::string& contents, mode_t newFileMode)
{
    const std::string temp = path + kSafeRewriteSuffix;
    int fd = -1;
    int err = openLockedTemp(temp, &fd);
    if (err != 0)
        return err;
    mode_t mode = newFileMode;
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    else if (errno != ENOENT)
        err = errno;
    if (err == 0)
        err = writeAll(fd, contents.data(), contents.size());
    if (err == 0 && fchmod(fd, mode) != 0)
        err = errno;
    if (err == 0 && fsync(fd) != 0)
        err = errno;
    if (err == 0 && rename(temp.c_str(), path.c_str()) != 0)
        err = errno;
    if (err != 0) {
        unlink(temp.c_str());   // still ours: the lock is held
        close(fd);
        return err;
    }
    // Closing gives the lock up; the data is already synced, so a close
    // error cannot lose it.
    close(fd);
    // Make the rename itself durable.
    int dir = open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return 0;
}

int readWholeFile(const std::string& path, std::string& contents)
{
    contents.clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    char buffer[8192];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int err = errno;
            close(fd);
            return err;
        }
        if (n == 0)
            break;
        contents.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return 0;
}
