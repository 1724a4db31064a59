// Fixture trees of the software version tests: a module tree, the suite's
// configuration file, /proc/modules and the kernel release.
#ifndef QX_SWVTEST_H
#define QX_SWVTEST_H

#include "lockfile.h"
#include "locktest.h"
#include "qxpaths.h"
#include "qxtest.h"
#include "rootpath.h"

#include "fileio.h"

#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <utime.h>

namespace swvtest {

inline void release(const qxtest::FixtureRoot& root, const std::string& r)
{
    root.write(kKernelReleaseFile, r + "\n");
}

// A module file of size bytes at fixedPath, modified at mtime.
inline void module(const qxtest::FixtureRoot& root, const std::string& fixedPath, size_t size, time_t mtime)
{
    root.write(fixedPath, std::string(size, 'm'));
    struct utimbuf times = {mtime, mtime};
    utime(root.file(fixedPath).c_str(), &times);
}

// The usual fixture: release 2.4.2-2, two SCSI drivers (one in a
// subdirectory, one loaded), a network driver, all listed.
inline void standardTree(const qxtest::FixtureRoot& root)
{
    release(root, "2.4.2-2");
    module(root, "/lib/modules/2.4.2-2/kernel/drivers/scsi/aic7xxx.o", 1200, 1000000000);
    module(root, "/lib/modules/2.4.2-2/kernel/drivers/scsi/raid/megaraid.o", 800, 1000000100);
    module(root, "/lib/modules/2.4.2-2/kernel/drivers/net/e100.o", 600, 1000000200);
    root.write(kProcModulesFile, "e100 20000 1 - Live 0x0\nusbcore 1 0 - Live 0x0\n");
    root.write(kSwaConfigFile, "SCSI\naic7xxx.o\n*\nDAC\nmegaraid.o\n*\nNIC\ne100.o\n*\n"
                               "MNGSW\nqxswvsvc\n*\nAGENTS\nqxswvagt\n*\n");
    qxtest::makeDirs(root.path() + "/var/qxserver");
}

// The records of the revision history, each beginning with prefix (else
// the name "(other)"), counted by the text that follows the prefix up to
// the next ",". The history's Count through *count.
inline std::map<std::string, int> historyTally(const std::string& prefix, int* count)
{
    std::map<std::string, int> tally;
    const std::string log = qxPath(kSwaHistoryFile);
    *count = GetPrivateProfileInt("RHLog", "Count", 0, log.c_str());
    for (int k = 0; k < *count; ++k) {
        char value[256] = {0};
        GetPrivateProfileString("RHLog", std::to_string(k).c_str(), "", value, sizeof value, log.c_str());
        const std::string r = value;
        if (r.compare(0, prefix.size(), prefix) != 0)
            ++tally["(other)"];
        else
            ++tally[r.substr(prefix.size(), r.find(',', prefix.size()) - prefix.size())];
    }
    return tally;
}

// Another process holding the software files' lock, as the service does
// while it writes them, until the holder is destroyed.
class SwaLockHolder : public qxtest::LockHolder {
public:
    SwaLockHolder() : LockHolder(take, letGo) {}

private:
    static inline int fd = -1;   // set and used in the holding process only

    static bool take()
    {
        fd = qxOpenLockFile(qxPath(kSwaLockFile), 0660);
        return fd >= 0 && qxLockWithDeadline(fd, F_WRLCK, 1000, QxLockOwner::OpenFile) == 0;
    }
    static bool letGo() { return close(fd) == 0; }
};

}   // namespace swvtest

#endif
