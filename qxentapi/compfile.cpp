#include "compfile.h"

#include "lockfile.h"
#include "qxpaths.h"
#include "rootpath.h"

#include <fcntl.h>
#include <unistd.h>

std::string componentFilePath()
{
    return qxPath(kComponentFile);
}

ComponentFileLock::ComponentFileLock()
{
    // The lock file, not the component file: each write renames a new
    // component file into place, and a lock on the replaced one guards nothing.
    fd = qxOpenLockFile(qxPath(kComponentLock), 0644);
    if (fd >= 0)
        locked = qxLockWithDeadline(fd, F_WRLCK, kComponentLockMs) == 0;
}

ComponentFileLock::~ComponentFileLock()
{
    if (fd >= 0) {
        if (locked)
            qxUnlock(fd);
        close(fd);
    }
}

bool componentTextAcceptable(const char* bytes, size_t length, size_t maxLength)
{
    if (length > maxLength)
        return false;
    if (length > 0 && bytes[0] == '[')
        return false;
    for (size_t i = 0; i < length; ++i) {
        if (bytes[i] == '\r' || bytes[i] == '\n' || bytes[i] == '\0')
            return false;
    }
    return true;
}
