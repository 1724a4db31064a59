#include "agentdate.h"

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool programDate(const std::string& path, unsigned char date[6])
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    close(fd);
    struct tm t;
    if (!ok || localtime_r(&st.st_mtime, &t) == nullptr)
        return false;
    const int fields[6] = {t.tm_year, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
    // One byte holds the year up to 2155; 2024 is stored as 124.
    for (int i = 0; i < 6; ++i)
        date[i] = static_cast<unsigned char>(fields[i]);
    return true;
}
