// The capacity lock: a write lock on the first byte of "qxvolcap.lock",
// held by the agent for one request and by the daemon for one pass.
#ifndef QX_VCP_SHAREDFILE_H
#define QX_VCP_SHAREDFILE_H

#include <cstdio>

class SharedFile {
public:
    SharedFile();
    ~SharedFile();
    SharedFile(const SharedFile&) = delete;
    SharedFile& operator=(const SharedFile&) = delete;

    // Opens (creating with mode 0600) the lock file read-write without
    // following a symbolic link; a file that is not a regular file owned by
    // the caller or by root is refused (qxOpenLockFile).
    bool Open(const char* path);
    // Waits until the lock is granted (interrupted waits are resumed).
    bool Lock();
    // Waits at most timeoutMs, measured against a monotonic deadline, queued
    // on the lock (qxLockWithDeadline); 0 or less tries once.
    bool Lock(int timeoutMs);
    bool UnLock();
    bool Close();
    bool Write(const char* text);
    bool SClose();

    bool locked() const { return isLocked; }

private:
    int fd;
    bool isLocked;
    FILE* fd_stream;
};

#endif
