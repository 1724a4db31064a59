#include "foreground.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid > 0)
        _exit(0);
    if (setsid() < 0)
        return false;
    if (chdir("/") != 0)
        return false;
    for (int fd = 0; fd < 100; ++fd)
        close(fd);
    // Descriptors 0..2 must stay valid: a later open would otherwise land on
    // them and stray writes to stdout/stderr would corrupt that file.
    int fd = open("/dev/null", O_RDWR);
    while (fd >= 0 && fd < 2)
        fd = dup(fd);
    return true;
}
