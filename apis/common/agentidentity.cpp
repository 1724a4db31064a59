/*
 * Fills SNMP values with a program file's modification date and with registry text. Both setters
 * build the bytes in a local buffer first and return what the value's own setValue reports.
 */
#include "agentidentity.h"

#include "registry.h"

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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
    for (int i = 0; i < 6; ++i)
        date[i] = static_cast<unsigned char>(fields[i]);
    return true;
}

bool setProgramDate(SnmpValue* value, const std::string& path, unsigned length)
{
    // At least 6 bytes are allocated because programDate writes 6 whatever length says; with
    // length 7 the last byte stays zero.
    std::vector<unsigned char> date(length < 6 ? 6 : length, 0);
    if (!programDate(path, date.data()))
        return false;
    return value->setValue(date.data(), length);
}

bool setRegistryText(SnmpValue* value, const char* key, unsigned size)
{
    std::vector<char> text(size, '\0');
    if (GetRegData(key, text.data(), size) != 0)
        text[0] = '\0';
    text[size - 1] = '\0';
    return value->setValue(text.data(), 0);
}
