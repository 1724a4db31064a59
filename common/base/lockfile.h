// The lock files of the suite: files that exist only to carry a record lock.
// Agents run under snmpd share them with the root daemons, so a lock file may
// belong to the caller or to root, and to nobody else.
#ifndef QX_LOCKFILE_H
#define QX_LOCKFILE_H

#include <string>
#include <sys/types.h>

// Opens path read-write as a lock file, creating it with createMode when it
// is missing. A symbolic link is never followed and a FIFO or device planted
// under the name never blocks the open; the descriptor is close-on-exec.
// Returns the descriptor, or -1 with errno set: the open's error (ELOOP for a
// link), EINVAL for something that is not a regular file, EPERM for a file
// owned neither by the caller's effective user nor by root.
int qxOpenLockFile(const std::string& path, mode_t createMode = 0600);

// Who holds a record lock. A process lock is shared by every descriptor of
// the process (taking it twice does not block, closing any descriptor of the
// file drops it) and is not inherited across fork. An open-file lock belongs
// to the open file description: a second one in the same process is refused
// and only closing that description drops it.
enum class QxLockOwner { Process, OpenFile };

// timeoutMs of qxLockWithDeadline: wait as long as it takes.
const int kQxLockWaitForever = -1;

// Takes a record lock (type F_RDLCK or F_WRLCK) over length bytes from start
// (length 0: to the end of the file, whatever its size). With timeoutMs 0 it
// tries once; otherwise it waits in the kernel's queue of the lock, so it is
// granted the moment the holder lets go, until a deadline timeoutMs from now
// on the monotonic clock. Only EAGAIN, EACCES and EINTR are retried: signals
// the caller handles neither shorten nor lengthen the wait.
// Returns 0 when held, EWOULDBLOCK when a single try found the lock held,
// ETIMEDOUT when the deadline passed, or the error of the request (EBADF,
// EDEADLK, ENOLCK, ...).
//
// The wait is ended at the deadline by a timer of the calling thread that
// sends it qxLockWakeSignal(); the signal's handler, the thread's signal mask
// and the timer exist only during the wait and are put back as they were,
// with no signal of the timer left pending. No other timer (alarm, ITIMER_REAL)
// and no other signal is touched.
int qxLockWithDeadline(int fd, short type, int timeoutMs, QxLockOwner owner = QxLockOwner::Process, off_t start = 0,
                       off_t length = 0);

// Removes the lock over that range: 0 or the errno of the request.
int qxUnlock(int fd, QxLockOwner owner = QxLockOwner::Process, off_t start = 0, off_t length = 0);

// The real-time signal the suite reserves for ending lock waits.
int qxLockWakeSignal();

#endif
