#include "drivers.h"

#include "log.h"
#include "qxpaths.h"
#include "rootpath.h"
#include "safefile.h"
#include "swvfiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <unordered_set>
#include <utility>

DriverStruct DrvArray[kMaxDrivers];
int nDrivers = 0;

namespace {

const char DELIMITERS[] = " \n\f\t\r";

std::string firstWord(const std::string& text)
{
    size_t start = text.find_first_not_of(DELIMITERS);
    if (start == std::string::npos)
        return std::string();
    size_t end = text.find_first_of(DELIMITERS, start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void copyField(char* field, size_t size, const std::string& text)
{
    memset(field, 0, size);
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): the memset leaves the last byte a terminator
    memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// Directories already scanned (device and inode): a link back up the tree
// is not followed again.
typedef std::set<std::pair<dev_t, ino_t>> Visited;

// What a scan looked at, for the locate cache: every directory with its
// identity and modification time, and the links that carried a wanted name.
struct ScanTrace {
    struct Dir {
        std::string path;
        long long ino, sec, nsec;
    };
    std::vector<Dir> dirs;
    std::vector<std::pair<std::string, int>> links;   // path, what it was (0 none, 1 file, 2 other)
};

int linkKind(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return 0;
    return S_ISREG(st.st_mode) ? 1 : 2;
}

// The directory's files, and recursively those of its subdirectories
// (names not beginning with "."). With wanted, only files of those names
// are kept: the tree may be large, the lists are short. The entry's type
// from the directory is trusted; links and file systems that give none are
// examined (and followed), and an entry that cannot be is passed over.
// The wanted names, looked up per directory entry without making a string
// of each entry's name; null: every name.
class WantedNames {
public:
    explicit WantedNames(const std::set<std::string>* wanted) : all(wanted == nullptr)
    {
        if (wanted != nullptr)
            names.insert(wanted->begin(), wanted->end());
    }
    bool everything() const { return all; }
    bool has(const char* name) const { return names.count(std::string_view(name)) != 0; }

private:
    bool all;
    std::unordered_set<std::string_view> names;   // views of the caller's set, which outlives the scan
};

void scanDirectory(const std::string& fixedDir, const WantedNames& wanted, Visited& visited,
                   std::vector<ModuleStruct>& out, ScanTrace& trace)
{
    const std::string dir = qxPath(fixedDir);
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !visited.insert({st.st_dev, st.st_ino}).second)
        return;
    trace.dirs.push_back({fixedDir, static_cast<long long>(st.st_ino), static_cast<long long>(st.st_mtim.tv_sec),
                          static_cast<long long>(st.st_mtim.tv_nsec)});
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return;
    std::vector<std::string> subdirs;
    while (struct dirent* entry = readdir(d)) {
        const char* name = entry->d_name;
        bool isDir = entry->d_type == DT_DIR;
        bool isFile = entry->d_type == DT_REG;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            if (entry->d_type == DT_LNK && !wanted.everything() && wanted.has(name))
                trace.links.push_back({fixedDir + name, linkKind(dir + name)});
            if (stat((dir + name).c_str(), &st) != 0)
                continue;
            isDir = S_ISDIR(st.st_mode);
            isFile = S_ISREG(st.st_mode);
        }
        if (isDir) {
            if (name[0] != '.')
                subdirs.push_back(fixedDir + name + "/");
        } else if (isFile && (wanted.everything() || wanted.has(name))) {
            out.push_back(ModuleStruct{name, fixedDir});
        }
    }
    closedir(d);
    for (const std::string& sub : subdirs)
        scanDirectory(sub, wanted, visited, out, trace);
}

// The running kernel's release, or empty.
std::string kernelRelease()
{
    std::string text;
    if (readWholeFile(qxPath(kKernelReleaseFile), text) != 0)
        return std::string();
    return firstWord(text.substr(0, text.find('\n')));
}

// The loaded modules' names, the first word of each line.
std::set<std::string> loadedModules()
{
    std::set<std::string> names;
    std::string text;
    if (readWholeFile(qxPath(kProcModulesFile), text) != 0)
        return names;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string word = firstWord(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (!word.empty())
            names.insert(word);
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    return names;
}

struct DriverClass {
    const char* marker;
    const char* classDir;
    const char* description;
    int type;
};

const DriverClass CLASSES[] = {
    {"SCSI", "scsi", "SCSI Driver", DRV_TYPE_SCSI},
    {"DAC", "scsi", "DAC Driver", DRV_TYPE_DAC},
    {"NIC", "net", "Network Interface Card Driver", DRV_TYPE_NIC},
};

bool useLocateCache = false;

std::string locateCachePath(const char* classDir)
{
    return qxPath(std::string(kSwvModuleCache) + "." + classDir);
}

std::string wantedText(const std::string& release, const std::set<std::string>& wanted)
{
    std::string text = "release " + release + "\n";
    for (const std::string& w : wanted)
        text += "want " + w + "\n";
    return text;
}

// The files a cached scan found, when nothing it looked at has changed
// since: the same release and names, every directory of the same identity
// and time (adding, removing or renaming an entry changes its directory's
// time), every link to a wanted name leading where it led.
bool cachedScan(const std::string& release, const char* classDir, const std::set<std::string>& wanted,
                std::vector<ModuleStruct>& out)
{
    std::string text;
    if (readWholeFile(locateCachePath(classDir), text) != 0)
        return false;
    const std::string head = wantedText(release, wanted);
    if (text.compare(0, head.size(), head) != 0)
        return false;
    std::vector<ModuleStruct> found;
    bool complete = false;
    size_t pos = head.size();
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            break;
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        // "KIND FIELDS... REST", REST being a path (which may hold blanks).
        const char* c = line.c_str();
        char* rest = nullptr;
        if (line.compare(0, 4, "dir ") == 0) {
            long long ino = strtoll(c + 4, &rest, 10);
            long long sec = strtoll(rest, &rest, 10);
            long long nsec = strtoll(rest, &rest, 10);
            if (*rest != ' ')
                return false;
            struct stat st;
            if (stat(qxPath(std::string(rest + 1)).c_str(), &st) != 0 || static_cast<long long>(st.st_ino) != ino ||
                static_cast<long long>(st.st_mtim.tv_sec) != sec || static_cast<long long>(st.st_mtim.tv_nsec) != nsec)
                return false;
        } else if (line.compare(0, 5, "link ") == 0) {
            long was = strtol(c + 5, &rest, 10);
            if (*rest != ' ' || linkKind(qxPath(std::string(rest + 1))) != was)
                return false;
        } else if (line.compare(0, 5, "file ") == 0) {
            size_t blank = line.find(' ', 5);
            if (blank == std::string::npos)
                return false;
            found.push_back(ModuleStruct{line.substr(5, blank - 5), line.substr(blank + 1)});
        } else if (line == "end") {
            complete = true;
        }
    }
    if (!complete)
        return false;
    out = found;
    return true;
}

void storeScan(const std::string& release, const char* classDir, const std::set<std::string>& wanted,
               const std::vector<ModuleStruct>& found, const ScanTrace& trace)
{
    // A directory changed within the last seconds may change again within
    // the same tick of its clock, unseen: such a scan is not kept.
    const long long now = static_cast<long long>(time(nullptr));
    std::string text = wantedText(release, wanted);
    for (const ScanTrace::Dir& d : trace.dirs) {
        if (d.sec >= now - 2)
            return;
        text += "dir " + std::to_string(d.ino) + " " + std::to_string(d.sec) + " " + std::to_string(d.nsec) + " " +
                d.path + "\n";
    }
    for (const auto& l : trace.links)
        text += "link " + std::to_string(l.second) + " " + l.first + "\n";
    for (const ModuleStruct& m : found) {
        if (m.strName.find_first_of(" \n") != std::string::npos || m.strPath.find('\n') != std::string::npos)
            return;
        text += "file " + m.strName + " " + m.strPath + "\n";
    }
    text += "end\n";
    safeRewrite(locateCachePath(classDir), text);   // only a shortcut: a failure costs the next run a scan
}

}   // namespace

void setModuleLocateCache(bool on)
{
    useLocateCache = on;
}

std::string moduleDirectory(const std::string& release, const char* classDir)
{
    std::string dir = std::string(kModulesDir) + release + "/";
    // Releases after 2.2 keep their drivers under kernel/drivers/.
    if (strtod(release.substr(0, 3).c_str(), nullptr) > 2.2)
        dir += "kernel/drivers/";
    return dir + classDir + "/";
}

std::vector<ModuleStruct> GetModulesInformation(const std::string& release, const char* classDir,
                                                const std::set<std::string>* wanted)
{
    std::vector<ModuleStruct> modules;
    const bool cached = useLocateCache && wanted != nullptr;
    if (!cached || !cachedScan(release, classDir, *wanted, modules)) {
        Visited visited;
        ScanTrace trace;
        modules.clear();
        scanDirectory(moduleDirectory(release, classDir), WantedNames(wanted), visited, modules, trace);
        if (cached)
            storeScan(release, classDir, *wanted, modules, trace);
    }
    std::sort(modules.begin(), modules.end(),
              [](const ModuleStruct& a, const ModuleStruct& b) { return a.strName < b.strName; });
    return modules;
}

int BinarySearch(const std::vector<ModuleStruct>& modules, int low, int high, const char* name)
{
    while (low <= high) {
        int middle = low + (high - low) / 2;
        int c = strcmp(name, modules[static_cast<size_t>(middle)].strName.c_str());
        if (c == 0)
            return middle;
        if (c < 0)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return -1;
}

bool CollectDriversInfo()
{
    nDrivers = 0;
    const std::string release = kernelRelease();
    if (release.empty()) {
        log(LOG_WARNING, "driver inventory: cannot read the kernel release from %s", kKernelReleaseFile);
        return false;
    }
    std::string config;
    int err = readWholeFile(qxPath(kSwaConfigFile), config);
    if (err != 0) {
        log(LOG_WARNING, "driver inventory: cannot read %s (errno=%d)", kSwaConfigFile, err);
        return false;
    }
    const std::set<std::string> loaded = loadedModules();
    std::vector<ModuleStruct> modules;
    const char* gathered = nullptr;
    bool full = false;
    std::vector<std::string> lists[3];
    for (size_t c = 0; c < 3; ++c)
        lists[c] = configList(config, CLASSES[c].marker);
    for (size_t c = 0; c < 3; ++c) {
        const DriverClass& cls = CLASSES[c];
        if (gathered == nullptr || strcmp(gathered, cls.classDir) != 0) {
            std::set<std::string> wanted;
            for (size_t o = 0; o < 3; ++o)
                if (strcmp(CLASSES[o].classDir, cls.classDir) == 0)
                    wanted.insert(lists[o].begin(), lists[o].end());
            modules = GetModulesInformation(release, cls.classDir, &wanted);
            gathered = cls.classDir;
        }
        for (const std::string& item : lists[c]) {
            int found = BinarySearch(modules, 0, static_cast<int>(modules.size()) - 1, item.c_str());
            if (found < 0)
                continue;
            if (nDrivers >= kMaxDrivers) {
                if (!full)
                    log(LOG_WARNING, "driver inventory: more than %d drivers found, the rest left out", kMaxDrivers);
                full = true;
                continue;
            }
            const ModuleStruct& m = modules[static_cast<size_t>(found)];
            DriverStruct& row = DrvArray[nDrivers];
            memset(&row, 0, sizeof row);
            copyField(row.szDrvName, sizeof row.szDrvName, item);
            copyField(row.szDrvVersion, sizeof row.szDrvVersion, release);
            copyField(row.szDrvDescription, sizeof row.szDrvDescription, cls.description);
            copyField(row.szDrvFilePath, sizeof row.szDrvFilePath, m.strPath);
            // The loaded module is named by the whole file name up to its first ".".
            row.State = loaded.count(item.substr(0, item.find('.'))) ? DRV_STATE_RUNNING : DRV_STATE_STOPPED;
            struct stat st;
            if (stat(qxPath(m.strPath + item).c_str(), &st) == 0) {
                row.ByteSize = st.st_size;
                row.DrvDateAndTime = st.st_mtime;
            }
            row.iType = cls.type;
            ++nDrivers;
        }
    }
    return true;
}
