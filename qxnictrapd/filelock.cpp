/*
 * Holds an exclusive advisory lock on a whole file. It is an open file description lock, so two
 * lockers on one path conflict even within one process. lock() opens the file on first use, keeps
 * the descriptor for later calls and does not wait: a lock held elsewhere ends in LockError.
 * unlock() drops the lock but leaves the file open, and the destructor closes it.
 */
#include "filelock.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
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
        filedesc = open(filename.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (filedesc < 0)
            throw LockError("FileLocker::lock(): unable to open file " + filename);
    }
    struct stat st;
    if (fstat(filedesc, &st) != 0) {
        close(filedesc);
        filedesc = -1;
        throw LockError("FileLocker::lock(): unable to get info about file " + filename);
    }
    // Someone else's file, or no file at all, is no lock of ours.
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(filedesc);
        filedesc = -1;
        throw LockError("FileLocker::lock(): unable to open file " + filename);
    }
    // F_OFD_SETLK demands l_pid to be 0 and fails with EINVAL otherwise.
    memset(&lockinfo, 0, sizeof lockinfo);
    lockinfo.l_type = F_WRLCK;
    lockinfo.l_whence = SEEK_SET;
    lockinfo.l_start = 0;
    lockinfo.l_len = 0;   // the whole file, whatever its size
    int r;
    do {
        r = fcntl(filedesc, F_OFD_SETLK, &lockinfo);
    } while (r != 0 && errno == EINTR);
    if (r != 0)
        throw LockError("FileLocker::lock(): unable to lock file " + filename);
    locked = true;
    return true;
}

bool FileLocker::unlock()
{
    if (!locked)
        return true;
    // Cleared before the call, so that the destructor does not try again after an unlock that
    // threw.
    locked = false;
    lockinfo.l_type = F_UNLCK;
    int r;
    do {
        r = fcntl(filedesc, F_OFD_SETLK, &lockinfo);
    } while (r != 0 && errno == EINTR);
    if (r != 0)
        throw LockError("FileLocker::lock(): unable to lock file " + filename);
    return true;
}
