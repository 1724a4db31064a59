/*
 * Holds one descriptor, an append stream made over it, and a flag for the lock on the first byte.
 * Open has to succeed before Lock, UnLock or Write can; Close, SClose and the destructor end that
 * state. Write does not consult the flag, so holding the lock is up to the caller.
 */
#include "SharedFile.h"

#include "lockfile.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

// The lock covers the first byte of the file.
const off_t kLockStart = 0;
const off_t kLockLength = 1;

}   // namespace

SharedFile::SharedFile() : fd(-1), isLocked(false), fd_stream(nullptr) {}

SharedFile::~SharedFile()
{
    Close();
}

bool SharedFile::Open(const char* path)
{
    if (fd >= 0)
        Close();
    int f = qxOpenLockFile(path, 0600);
    if (f < 0)
        return false;
    fd = f;
    fd_stream = fdopen(fd, "a+");
    return true;
}

bool SharedFile::Lock()
{
    if (fd < 0)
        return false;
    // Locks are not counted: after two calls one UnLock releases.
    if (isLocked)
        return true;
    if (qxLockWithDeadline(fd, F_WRLCK, kQxLockWaitForever, QxLockOwner::Process, kLockStart, kLockLength) != 0)
        return false;
    isLocked = true;
    return true;
}

bool SharedFile::Lock(int timeoutMs)
{
    if (fd < 0)
        return false;
    if (isLocked)
        return true;
    // A negative timeout such as -5 is passed as 0, a single try.
    if (qxLockWithDeadline(fd, F_WRLCK, timeoutMs > 0 ? timeoutMs : 0, QxLockOwner::Process, kLockStart, kLockLength) !=
        0)
        return false;
    isLocked = true;
    return true;
}

bool SharedFile::UnLock()
{
    if (fd < 0)
        return false;
    if (!isLocked)
        return true;
    if (qxUnlock(fd, QxLockOwner::Process, kLockStart, kLockLength) != 0)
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
    // Reset even when closing failed, so the destructor cannot close a reused descriptor number.
    fd = -1;
    fd_stream = nullptr;
    isLocked = false;
    return rc == 0;
}

bool SharedFile::Write(const char* text)
{
    // Flushed at once, so no text waits in the buffer past an UnLock.
    return fd_stream != nullptr && fputs(text, fd_stream) >= 0 && fflush(fd_stream) == 0;
}

// Unlike Close, needs a stream and makes no UnLock call.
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
