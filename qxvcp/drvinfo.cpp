#include "drvinfo.h"

#include "FileTk.h"
#include "StringTk.h"
#include "drvprobe.h"
#include "fileio.h"
#include "log.h"
#include "rootpath.h"
#include "safefile.h"
#include "qxpaths.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

const char LINE_DELIMITERS[] = " \n\f\t\r";
const char WORD_DELIMITERS[] = " \t";
// With the slash as a delimiter "/dev/sda1 /home" gives the parts "dev", "sda1" and "home", where
// WORD_DELIMITERS gives "/dev/sda1" and "/home".
const char PART_DELIMITERS[] = " \n\f\t\r/";

// Delimiter sets as tables, for the mount lines a scan splits.
struct Delimiters {
    explicit Delimiters(const char* set)
    {
        for (const char* p = set; *p != '\0'; ++p)
            is[static_cast<unsigned char>(*p)] = true;
    }
    bool is[256] = {};
};

// The first `want` tokens of line as the tokenizer splits it (runs of
// delimiters give no empty tokens, trailing ones give one empty last
// token); returns how many tokens there are, up to want + 1. Only the
// tokens a scan uses are copied out.
unsigned splitFirst(const std::string& line, const Delimiters& d, std::string* out, unsigned want)
{
    unsigned count = 0;
    size_t pos = 0, n = line.size();
    while (pos < n && count <= want) {
        while (pos < n && d.is[static_cast<unsigned char>(line[pos])])
            ++pos;
        size_t end = pos;
        while (end < n && !d.is[static_cast<unsigned char>(line[end])])
            ++end;
        if (count < want)
            out[count].assign(line, pos, end - pos);
        ++count;
        pos = end;
    }
    return count;
}

bool inList(unsigned major, const unsigned* list, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (list[i] == major)
            return true;
    }
    return false;
}

// n blocks of b bytes in whole kilobytes; false when it does not fit an int.
// (n × b) / 1024 is exact for every block size, where dividing either
// factor first loses up to a kilobyte per block.
bool kilobytes(uint64_t n, uint64_t b, int* kb)
{
    // The product of two 64-bit factors fits 128 bits, so only the result needs a check. Three
    // blocks of 512 bytes give 1536 / 1024 = 1; with 4096-byte blocks, 536870912 of them give
    // 2147483648, one more than INT_MAX, and kb is left unwritten.
    unsigned __int128 v = static_cast<unsigned __int128>(n) * b / 1024;
    if (v > static_cast<unsigned __int128>(INT_MAX))
        return false;
    *kb = static_cast<int>(v);
    return true;
}

bool writeAll(int fd, const std::string& text)
{
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        // write may take only part of the text, so the loop carries on from where it stopped. A
        // result of 0 counts as failure, as repeating it could loop for ever.
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

}   // namespace

DrvInfo::DrvInfo(bool doScan)
{
    if (doScan)
        scan();
}

size_t DrvInfo::maxMountPoint()
{
    // The smaller limit wins, because the same mount point has to fit both a section name and a
    // file name.
    size_t limit = PROFILE_MAX_SECTION;
    return limit < NAME_MAX ? limit : NAME_MAX;
}

void DrvInfo::scan()
{
    // Read and cut into lines by hand, as the file reader cuts them (an
    // unterminated last line counts): each line is split only into the two
    // views used below, where the file reader would split it twice more.
    std::string text;
    if (readWholeFile(qxPath(kMountTable), text) != 0) {
        log(LOG_WARNING, "DrvInfo() - file /etc/mtab could not be opened");
        return;
    }
    static const Delimiters wordDelimiters(WORD_DELIMITERS), partDelimiters(PART_DELIMITERS);
    DrvProbeScan oneLook;
    std::string line, words[2], parts[2];
    for (size_t start = 0; start < text.size();) {
        size_t nl = text.find('\n', start);
        size_t end = nl == std::string::npos ? text.size() : nl;
        line.assign(text, start, end - start);
        start = nl == std::string::npos ? text.size() : nl + 1;
        if (splitFirst(line, wordDelimiters, words, 2) < 2) {
            log(LOG_WARNING, "DrvInfo() - file /etc/mtab in wrong format");
            continue;
        }
        // The device name is the second part: a line without one is no disk.
        if (splitFirst(line, partDelimiters, parts, 2) < 2 || parts[0] != "dev")
            continue;
        const std::string& device = words[0];
        const std::string& mountPoint = words[1];
        const std::string& deviceName = parts[1];
        if (device.compare(0, 5, "/dev/") != 0)
            continue;
        uint64_t rdev = 0;
        if (!drvProbe().deviceNode(device, &rdev) || rdev == 0)
            continue;
        if (!isFixedDisk(rdev, deviceName))
            continue;
        // "none" and the like mount nothing that statfs could measure.
        if (mountPoint.empty() || mountPoint[0] != '/')
            continue;
        if (mountPoint.size() > maxMountPoint()) {
            log(LOG_WARNING, "DrvInfo() - mount point of %s longer than %u characters skipped\n", device.c_str(),
                static_cast<unsigned>(maxMountPoint()));
            continue;
        }
        // A mount point mounted over again is one drive: the device mounted
        // last is the one its files now describe.
        int at;
        if (GetIndex(mountPoint, &at))
            UpdateInfo(at, rdev);
        else
            AddEntry(mountPoint, rdev);
    }
}

bool DrvInfo::isFixedDisk(uint64_t devnum, const std::string& deviceName)
{
    static const unsigned ide[] = {3, 22, 33, 34, 56, 57, 88, 89, 90, 91};
    static const unsigned fixed[] = {8,  9,  13, 14, 19, 36, 65, 66, 67, 68, 69,
                                     70, 71, 80, 81, 82, 83, 84, 85, 86, 87, 92};
    // The whole major: a dynamic major above 255 must not pass for a small one.
    unsigned major = gnu_dev_major(devnum);
    if (inList(major, ide, sizeof ide / sizeof ide[0]))
        return checkMedia(deviceName);
    return inList(major, fixed, sizeof fixed / sizeof fixed[0]);
}

bool DrvInfo::checkMedia(const std::string& deviceName)
{
    std::string drive = deviceName;
    while (!drive.empty() && isdigit(static_cast<unsigned char>(drive.back())))
        drive.pop_back();
    // The name comes from /etc/mtab and becomes part of a path.
    if (drive.empty() || drive[0] == '.' || drive.find('/') != std::string::npos)
        return false;
    FileTk media(qxPath(kProcIdeDir + drive + "/media"), LINE_DELIMITERS);
    if (!media.open() || media.getLinesCount() == 0)
        return false;
    StringTk& first = media.getLine(0);
    return first.getTokenCount() > 0 && first.getToken(0) == "disk";
}

bool DrvInfo::GetDrvName(int i, std::string* name) const
{
    if (!check_index(i))
        return false;
    *name = drv_names[static_cast<size_t>(i)];
    return true;
}

bool DrvInfo::GetIndex(const std::string& name, int* i) const
{
    auto it = drvIndex.find(name);
    if (it == drvIndex.end())
        return false;
    *i = it->second;
    return true;
}

bool DrvInfo::GetInfo(int i, std::string* name, uint64_t* devnum, bool* used) const
{
    if (!check_index(i)) {
        log(LOG_WARNING, "GetInfo() - invalid index  (%d)\n", i);
        return false;
    }
    *name = drv_names[static_cast<size_t>(i)];
    *devnum = drv_devnum[static_cast<size_t>(i)];
    // Only used may be null; name and devnum are written without a check.
    if (used != nullptr)
        *used = drv_entry_in_use[static_cast<size_t>(i)];
    return true;
}

void DrvInfo::AddEntry(const std::string& mountPoint, uint64_t devnum)
{
    drvIndex.emplace(mountPoint, static_cast<int>(drv_names.size()));   // the first entry keeps the name
    drv_names.push_back(mountPoint);
    drv_devnum.push_back(devnum);
    drv_entry_in_use.push_back(true);
}

void DrvInfo::AddNotUsedEntry(const std::string& mountPoint)
{
    drvIndex.emplace(mountPoint, static_cast<int>(drv_names.size()));
    drv_names.push_back(mountPoint);
    drv_devnum.push_back(0);
    drv_entry_in_use.push_back(false);
}

bool DrvInfo::UpdateInfo(int i, uint64_t devnum)
{
    if (!check_index(i)) {
        log(LOG_WARNING, "UpdateInfo() - invalid index  (%d)\n", i);
        return false;
    }
    drv_devnum[static_cast<size_t>(i)] = devnum;
    // An entry read from the drive-name file becomes a live drive here. Nothing in the class sets
    // the flag back, so a change in what is mounted needs a new list.
    drv_entry_in_use[static_cast<size_t>(i)] = true;
    return true;
}

bool DrvInfo::GetDrvDevNum(int i, uint64_t* devnum) const
{
    if (!check_index(i)) {
        log(LOG_WARNING, "GetDrvDevNum() - can't get device number for index  %d\n", i);
        return false;
    }
    *devnum = drv_devnum[static_cast<size_t>(i)];
    return true;
}

bool DrvInfo::GetDrvEntryUsedFlag(int i, bool* used) const
{
    if (!check_index(i)) {
        log(LOG_WARNING, "GetDrvEntryUsedFlag() - can't get used_flag for index  %d\n", i);
        return false;
    }
    *used = drv_entry_in_use[static_cast<size_t>(i)];
    return true;
}

void DrvInfo::setCapacityVariables(int* total, int* free, int* used, int t, int f, int u)
{
    if (total != nullptr)
        *total = t;
    if (free != nullptr)
        *free = f;
    if (used != nullptr)
        *used = u;
}

bool DrvInfo::GetDrvCurrentCapacity(int i, int* total, int* free, int* used)
{
    std::string name;
    uint64_t devnum = 0;
    bool inUse = false;
    if (!GetInfo(i, &name, &devnum, &inUse)) {
        log(LOG_WARNING, "GetDrvCurrentCapacity() - can't get drive info for index  %d\n", i);
        return false;
    }
    // A known drive that is not mounted is a success with zeros, which callers can tell from
    // false, where the outputs are left unwritten.
    if (!inUse) {
        setCapacityVariables(total, free, used, 0, 0, 0);
        return true;
    }
    uint64_t dev = 0;
    DrvFsSize fs = {};
    if (!drvProbe().mountPoint(name, &dev, &fs)) {
        log(LOG_WARNING, "GetDrvCurrentCapacity() - can't stat drive name %s\n", name.c_str());
        return false;
    }
    // After an unmount the directory is still there but belongs to the file system above it, whose
    // sizes would otherwise be reported for this drive.
    if (dev != devnum) {
        setCapacityVariables(total, free, used, 0, 0, 0);
        return true;
    }
    // A free count above the total would wrap around in unsigned arithmetic, so it gives 0 used
    // blocks.
    uint64_t usedBlocks = fs.freeBlocks <= fs.blocks ? fs.blocks - fs.freeBlocks : 0;
    int t = 0, f = 0, u = 0;
    // Each figure is rounded down by itself, so free and used need not add up to the total: 4
    // blocks of 512 bytes with 1 free give total 2, free 0 and used 1.
    if (!kilobytes(fs.blocks, fs.blockSize, &t) || !kilobytes(fs.freeBlocks, fs.blockSize, &f) ||
        !kilobytes(usedBlocks, fs.blockSize, &u)) {
        log(LOG_WARNING, "GetDrvCurrentCapacity() - int overflow for drive %s\n", name.c_str());
        return false;
    }
    setCapacityVariables(total, free, used, t, f, u);
    return true;
}

int DrvInfo::GetDrvPctUsed(int free, int used)
{
    // Also covers an empty drive with free 0, where the quotient would be 0 / 0.
    if (used == 0)
        return 0;
    // 64-bit sums and a double quotient: no pair of ints overflows here.
    int64_t all = static_cast<int64_t>(free) + used;
    if (all <= 0)
        return 0;
    float share = static_cast<float>(static_cast<double>(used) * 100.0 / static_cast<double>(all));
    // 1 used and 199 free is 0.5 percent and gives 0; 3 used and 197 free is 1.5 and gives 2.
    long pct = lrintf(share);   // the default rounding: nearest, halves to even
    // Out-of-range results come from negative arguments: free -5 with used 10 gives 200, which is
    // cut to 100.
    if (pct < 0)
        return 0;
    return pct > 100 ? 100 : static_cast<int>(pct);
}

bool DrvInfo::BuildDrvInfo(DrvInfo& live, const char* drvNamesFile)
{
    // O_APPEND puts each write at the end wherever reading stopped, and O_CREAT lets a first run
    // start from an empty list of names.
    int fd = open(drvNamesFile, O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        log(LOG_WARNING, "BuildDrvGlobalInfo() - could not open drvNames file (%s)\n", drvNamesFile);
        return false;
    }
    std::string contents;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0) {
            if (errno == EINTR)
                continue;
            log(LOG_WARNING, "BuildDrvGlobalInfo() - could not open drvNames file (%s)\n", drvNamesFile);
            close(fd);
            return false;
        }
        contents.append(buffer, static_cast<size_t>(n));
    }

    // Names in the file are separated by any white space. Each starts as not in use and keeps its
    // position, so a drive that is absent today still holds its index.
    size_t pos = 0;
    while (pos < contents.size()) {
        while (pos < contents.size() && isspace(static_cast<unsigned char>(contents[pos])))
            ++pos;
        size_t end = pos;
        while (end < contents.size() && !isspace(static_cast<unsigned char>(contents[end])))
            ++end;
        if (end > pos)
            AddNotUsedEntry(contents.substr(pos, end - pos > 4095 ? 4095 : end - pos));
        // Continues after the whole word, so whatever lies beyond 4095 characters is dropped and
        // does not become a second name.
        pos = end;
    }

    // A file whose last line lost its line feed must not glue the next name to it.
    bool needsNewline = !contents.empty() && contents.back() != '\n';
    // With "/" and "/home" in the file and "/" and "/data" mounted, "/" is marked in use at 0,
    // "/home" stays unused at 1 and "/data" is appended at 2.
    for (int k = 0; k < live.GetNumOfDrvs(); ++k) {
        std::string name;
        uint64_t devnum = 0;
        if (!live.GetInfo(k, &name, &devnum, nullptr))
            continue;
        int at;
        if (GetIndex(name, &at)) {
            UpdateInfo(at, devnum);
            continue;
        }
        // Only the first appended name may need the leading line feed, as each line written here
        // ends with one.
        std::string line = (needsNewline ? "\n" : "") + name + "\n";
        if (!writeAll(fd, line)) {
            log(LOG_WARNING, "BuildDrvGlobalInfo() - write error on drvNames file (%s)\n", drvNamesFile);
            close(fd);
            return false;
        }
        needsNewline = false;
        // Added only after the write succeeded, so the list holds no new name that the file lacks.
        AddEntry(name, devnum);
    }
    // Some file systems report a failed write only at close, so its result decides too.
    if (close(fd) != 0) {
        log(LOG_WARNING, "BuildDrvGlobalInfo() - write error on drvNames file (%s)\n", drvNamesFile);
        return false;
    }
    return true;
}
