// A daemon made of the kit alone, for the tests of its start: it appends
// "PID MASK STDIO" to /var/qxserver/qxkitprobe.started once it runs (STDIO
// is 1 when descriptors 0..2 are /dev/null) and ends with status 0 on SIGTERM.
// With the argument "lock" its start waits only for the instance lock.
#include "daemonkit.h"
#include "rootpath.h"

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool onDevNull(int fd)
{
    struct stat st, null;
    return fstat(fd, &st) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == null.st_rdev;
}

}   // namespace

int main(int argc, char** argv)
{
    QxDaemonStart start("qxkitprobe");
    start.lockPath = "/var/qxserver/qxkitprobe.lock";
    start.reportStart = !(argc > 1 && std::string(argv[1]) == "lock");
    if (!qxStartDaemon(start))
        return 1;
    qxHandleSignals({SIGTERM});
    mode_t mask = umask(0);
    umask(mask);
    char line[64];
    int n = snprintf(line, sizeof line, "%ld %03o %d\n", static_cast<long>(getpid()), static_cast<unsigned>(mask),
                     onDevNull(0) && onDevNull(1) && onDevNull(2) ? 1 : 0);
    std::string path = qxPath("/var/qxserver/qxkitprobe.started");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0 || n <= 0 || write(fd, line, static_cast<size_t>(n)) != n)
        return 1;
    close(fd);
    qxDaemonReady();
    while (!qxSignalPending(SIGTERM))
        qxSleep(60);
    return 0;
}
