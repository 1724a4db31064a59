// Named file locks: a file that exists only to carry an exclusive record lock
// over its whole length. The lock belongs to the process, so a second
// acquisition inside one process succeeds at once, and closing any descriptor
// of the file drops it.
//
// Calling order: VzaAccessSemaphore, VzaAcquireSemaphore, the guarded work,
// VzaReleaseSemaphore, VzaEndSemaphoreAccess (also after a failed acquisition).
//
// The permission bits of a newly created lock file are a build option of this
// source: the library qxvzasem600 creates 0600, qxvzasem660 creates 0660.
#ifndef QX_VZASEM_H
#define QX_VZASEM_H

// 0 for success, otherwise an error value.
typedef unsigned int ErrorType;

#ifdef __cplusplus
extern "C" {
#endif

// Opens (creating with the build's mode when missing) the lock file for
// reading and writing, without following a symbolic link. A lock file that is
// not a regular file (EINVAL) or owned neither by the caller's effective user
// nor by root (EPERM) is refused. On success *handle receives the descriptor + 1 and 0 is
// returned; on failure the error number is returned and *handle is not set.
ErrorType VzaAccessSemaphore(const char* path, int* handle);

// Takes the whole-file write lock. Returns 0 when held, (ErrorType)-1 when it
// was not obtained within timeoutMs (or the lock request failed with an error
// other than EAGAIN, EACCES or EINTR, which ends the attempt at once), 99999
// at once for a time-out of 3604426 ms or more. Time-outs below 100 ms count
// as 100 ms. The wait lasts as long as the tries of the classic schedule
// (timeout/20 ms apart, at most 2000 ms, at least 5 tries) would, measured
// against a monotonic deadline so signals do not shorten it, and the lock is
// taken the moment its holder lets go.
ErrorType VzaAcquireSemaphore(int handle, unsigned int timeoutMs);

// Removes the lock over the whole file: 0, or (ErrorType)-1 when the request fails.
// Releasing a lock that is not held returns 0.
ErrorType VzaReleaseSemaphore(int handle);

// Closes the descriptor (which drops a lock still held): 0 or the error number.
ErrorType VzaEndSemaphoreAccess(int handle);

#ifdef __cplusplus
}

namespace qxvza {

// Waits milliseconds with a select that watches no descriptors, measured
// against a monotonic deadline so that a signal does not end it early. The
// acquisition no longer pauses between tries (it waits in the lock's queue);
// the pause stays for the callers of this interface. Declared here for the tests.
void Sleep(int milliseconds);

}   // namespace qxvza
#endif

#endif
