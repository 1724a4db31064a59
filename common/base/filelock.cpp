#include "filelock.h"

#include "lockfile.h"

#include <cstring>
#include <unistd.h>

FileLocker::FileLocker(const std::string& path) : filename(path), locked(false), filedesc(-1)
{
    memset(&lockinfo, 0, sizeof lockinfo);
}

FileLocker::~FileLocker()
{
    // A destructor may run while an exception unwinds: it must not throw.
    try {
        if (locked)
            unlock();
    } catch (...) {
    }
    if (filedesc >= 0)
        close(filedesc);
}

bool FileLocker::lock()
{
    if (locked)
        return true;
    if (filedesc < 0) {
        // Someone else's file, or no file at all, is no lock of ours.
        filedesc = qxOpenLockFile(filename, 0600);
        // The file's status is read inside the open, so a failed fstat is
        // an open that failed too.
        if (filedesc < 0)
            throw LockError("FileLocker::lock(): unable to open file " + filename);
    }
    memset(&lockinfo, 0, sizeof lockinfo);
    lockinfo.l_type = F_WRLCK;
    lockinfo.l_whence = SEEK_SET;
    lockinfo.l_start = 0;
    lockinfo.l_len = 0;   // the whole file, whatever its size
    if (qxLockWithDeadline(filedesc, F_WRLCK, 0, QxLockOwner::OpenFile) != 0)
        throw LockError("FileLocker::lock(): unable to lock file " + filename);
    locked = true;
    return true;
}

bool FileLocker::unlock()
{
    if (!locked)
        return true;
    locked = false;
    lockinfo.l_type = F_UNLCK;
    if (qxUnlock(filedesc, QxLockOwner::OpenFile, lockinfo.l_start, lockinfo.l_len) != 0)
        throw LockError("FileLocker::lock(): unable to lock file " + filename);
    return true;
}
