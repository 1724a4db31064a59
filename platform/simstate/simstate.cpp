/*
 * Creates folder chains and reads whole state files for the simulated libraries, reporting failure
 * as an errno value.
 */
#include "simstate.h"

#include "safefile.h"

#include <cerrno>
#include <sys/stat.h>

namespace qxsimstate {

int makeDirectories(const std::string& dir)
{
    // Starting at 1 skips a leading slash: "/a/b" makes "/a", then "/a/b".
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

} // namespace qxsimstate
