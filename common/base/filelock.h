// The exceptions that agent setters throw and catch around file changes, and
// an advisory lock on a lock file of its own.
#ifndef QX_FILELOCK_H
#define QX_FILELOCK_H

#include <fcntl.h>
#include <string>

class Error {
public:
    explicit Error(const std::string& message) : msg(message) {}
    virtual ~Error() {}
    virtual std::string getErrorMessage() const { return msg; }

private:
    std::string msg;
};

class LockError : public Error {
public:
    explicit LockError(const std::string& message) : Error(message) {}
};

// An exclusive lock over a whole lock file, taken without waiting. It is an
// open-file-description lock: it belongs to this object, so a second locker
// in the same process is refused too, and closing some other descriptor of
// the file never drops it.
// The lock file is created (mode 0600) when missing; it must be a regular
// file owned by the caller and is never a file that a rename replaces, so a
// later request always locks the same file as an earlier one.
class FileLocker {
public:
    explicit FileLocker(const std::string& path);
    ~FileLocker();
    FileLocker(const FileLocker&) = delete;
    FileLocker& operator=(const FileLocker&) = delete;

    // True when the lock is held; throws LockError when it cannot be taken.
    bool lock();
    // True when the lock is released; throws LockError when it cannot be.
    bool unlock();
    bool isLocked() const { return locked; }

private:
    std::string filename;
    bool locked;
    int filedesc;
    struct flock lockinfo;
};

#endif
