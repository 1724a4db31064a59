#include "simstate.h"

#include "safefile.h"

#include <cerrno>
#include <sys/stat.h>

namespace qxsimstate {

int makeDirectories(const std::string& dir)
{
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/')
            continue;
        if (mkdir(dir.substr(0, pos).c_str(), 0755) != 0 && errno != EEXIST)
            return errno;
    }
    return 0;
}

int readState(const std::string& path, std::string& text)
{
    int err = readWholeFile(path, text);
    if (err != 0)
        text.clear();
    return err == ENOENT ? 0 : err;
}

int readKeyedState(const std::string& path, std::vector<StateLine>& lines)
{
    lines.clear();
    std::string text;
    if (int err = readState(path, text))
        return err;
    const char* blanks = " \t\r";
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        size_t keyStart = line.find_first_not_of(blanks);
        if (keyStart == std::string::npos)
            continue;
        size_t keyEnd = line.find_first_of(blanks, keyStart);
        StateLine l;
        l.key = line.substr(keyStart, keyEnd == std::string::npos ? std::string::npos : keyEnd - keyStart);
        size_t restStart = keyEnd == std::string::npos ? std::string::npos : line.find_first_not_of(blanks, keyEnd);
        if (restStart != std::string::npos)
            l.rest = line.substr(restStart);
        lines.push_back(std::move(l));
    }
    return 0;
}

} // namespace qxsimstate
