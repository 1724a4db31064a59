#include "safefile.h"

#include "clock.h"
#include "lockfile.h"

#include <cerrno>
#include <fcntl.h>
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

// Opens the temporary file of a rewrite, locked and emptied. Each file has
// one temporary name, taken under an exclusive lock on the temporary file
// itself: a writer killed mid-rewrite leaves at most that one file behind,
// and the next writer of the file takes it over. A waiter may end up holding
// the inode the previous writer renamed into place (or removed), so the name
// is checked again once the lock is held.
int openLockedTemp(const std::string& temp, int* out)
{
    const QxDeadline deadline(kSafeRewriteLockMs);
    for (;;) {
        // Never write through something that is not a plain file of ours
        // (or of root, whose daemons share files with the agents).
        int fd = qxOpenLockFile(temp, 0600);
        if (fd < 0)
            return errno == EINVAL ? EPERM : errno;
        struct stat st;
        if (fstat(fd, &st) != 0) {
            int err = errno;
            close(fd);
            return err;
        }
        int err = qxLockWithDeadline(fd, F_WRLCK, static_cast<int>(deadline.leftMs()), QxLockOwner::OpenFile);
        if (err != 0) {
            close(fd);
            return err == EWOULDBLOCK ? ETIMEDOUT : err;
        }
        struct stat named;
        if (lstat(temp.c_str(), &named) != 0 || named.st_dev != st.st_dev || named.st_ino != st.st_ino) {
            close(fd);
            if (deadline.passed())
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

}   // namespace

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
    // Make the rename itself durable; the new contents are in place whatever
    // the directory's sync says.
    syncDirectoryOf(path);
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

int syncDirectoryOf(const std::string& path, int (*sync)(int))
{
    int dir = open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return errno;
    int err = 0;
    if ((sync != nullptr ? sync : fsync)(dir) != 0 && errno != EINVAL)
        err = errno;
    close(dir);
    return err;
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
