/*
 * Chains the checked open and a single lock attempt into one descriptor.
 */
#include "instancelock.h"

#include "lockfile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

int qxInstanceLock(const std::string& path)
{
    int fd = qxOpenLockFile(path, 0600);
    if (fd < 0)
        return -1;
    int err = qxLockWithDeadline(fd, F_WRLCK, 0);
    if (err != 0) {
        close(fd);
        // Set after close(), which may change errno itself.
        errno = err;
        return -1;
    }
    return fd;
}
