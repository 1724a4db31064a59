// The single-instance lock of a daemon.
#ifndef QX_INSTANCELOCK_H
#define QX_INSTANCELOCK_H

#include <string>

// Takes an exclusive record lock over the whole lock file at path, without
// waiting. The file is created (mode 0600) when missing; it must be a regular
// file owned by the caller or by root. Returns the descriptor, which holds
// the lock for as long as it stays open in this process, or -1 with errno set
// (EAGAIN: another process holds the lock; EINVAL or EPERM: not a lock file
// of ours, see qxOpenLockFile).
// A record lock is not inherited by fork() and ends with the process that
// took it: a daemon takes it after detaching, in the process that stays.
// Closing any other descriptor of the same file in that process drops it.
int qxInstanceLock(const std::string& path);

#endif
