#include "foreground.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Moves fd to a descriptor of at least 3, close-on-exec: the detach closes
// 0..2 and reopens them on /dev/null, which must not land on our pipe.
int aboveStdio(int fd)
{
    if (fd < 0 || fd > 2)
        return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

// The detach of every daemon. keep stays open in the daemon; the starting
// process waits on waitFd unless it is -1. Both are closed on a failure.
bool detach(int keep, int waitFd)
{
    pid_t pid = fork();
    if (pid < 0) {
        if (waitFd >= 0)
            close(waitFd);
        if (keep >= 0)
            close(keep);
        return false;
    }
    if (pid > 0) {
        if (waitFd < 0)
            _exit(0);
        // The daemon writes one byte once it has started; end of file means
        // it ended first.
        close(keep);
        char started;
        ssize_t n;
        do {
            n = read(waitFd, &started, 1);
        } while (n < 0 && errno == EINTR);
        _exit(n == 1 ? 0 : 1);
    }
    if (waitFd >= 0)
        close(waitFd);
    if (setsid() < 0 || chdir("/") != 0) {
        if (keep >= 0)
            close(keep);
        return false;
    }
    for (int fd = 0; fd < 100; ++fd) {
        if (fd != keep)
            close(fd);
    }
    // Descriptors 0..2 must stay valid: a later open would otherwise land on
    // them and stray writes to stdout/stderr would corrupt that file.
    int fd = open("/dev/null", O_RDWR);
    while (fd >= 0 && fd < 2)
        fd = dup(fd);
    return true;
}

}   // namespace

bool qxForeground()
{
    const char* v = std::getenv("QX_FOREGROUND");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

bool qxDaemonize()
{
    umask(022);
    if (qxForeground())
        return true;
    return detach(-1, -1);
}

bool qxDaemonizeUntilStarted(int& startFd)
{
    startFd = -1;
    umask(022);
    if (qxForeground())
        return true;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    int readFd = aboveStdio(fds[0]);
    int writeFd = aboveStdio(fds[1]);
    if (readFd < 0 || writeFd < 0) {
        if (readFd >= 0)
            close(readFd);
        if (writeFd >= 0)
            close(writeFd);
        return false;
    }
    if (!detach(writeFd, readFd))
        return false;
    startFd = writeFd;
    return true;
}

void qxDaemonStarted(int& startFd)
{
    if (startFd < 0)
        return;
    // A starting process that was killed meanwhile must not take the daemon
    // with it through SIGPIPE.
    struct sigaction ignore, old;
    memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &old);
    char started = 0;
    ssize_t n;
    do {
        n = write(startFd, &started, 1);
    } while (n < 0 && errno == EINTR);
    sigaction(SIGPIPE, &old, nullptr);
    close(startFd);
    startFd = -1;
}
