// Small helpers for tests that fork child processes: a child never returns
// into the test framework, it reports through pipes and its exit status.
#ifndef QX_TEST_CHILDPROC_H
#define QX_TEST_CHILDPROC_H

#include "process.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace childproc {

inline long long elapsedMs(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

// Moves exactly size bytes through op (::read or ::write), going on after
// EINTR; false on end of file or error.
template <typename Op, typename Byte>
inline bool transferAll(Op op, int fd, Byte* p, size_t size)
{
    while (size > 0) {
        ssize_t n = op(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

inline bool writeAll(int fd, const void* data, size_t size)
{
    return transferAll(::write, fd, static_cast<const char*>(data), size);
}

// Reads exactly size bytes; false on end of file or error.
inline bool readAll(int fd, void* data, size_t size)
{
    return transferAll(::read, fd, static_cast<char*>(data), size);
}

// Waits for the child and returns its exit status, or 128 + signal number.
inline int waitChild(pid_t pid)
{
    int status = -1;
    qxtest::reapBlocking(pid, &status);
    return status;
}

}   // namespace childproc

#endif
