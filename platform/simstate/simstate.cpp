/*
 * Creates folders and reads state files for the simulated libraries, with readKeyedState()
 * building on readState() to hand out lines by key.
 */
#include "simstate.h"

#include "safefile.h"

#include <cerrno>
#include <sstream>
#include <sys/stat.h>

namespace qxsimstate {

int makeDirectories(const std::string& dir)
{
    // For "/a/b" this makes "/a" and then "/a/b"; starting at 1 skips the root, and folders that
    // exist already are accepted.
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

int readKeyedState(const std::string& path, const KeyedLineReader& take)
{
    std::string text;
    if (int err = readState(path, text))
        return err;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        if (words >> key)
            take(key, words);
    }
    return 0;
}

}   // namespace qxsimstate
