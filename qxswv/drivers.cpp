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
#include <dirent.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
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
    memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// Directories already scanned (device and inode): a link back up the tree
// is not followed again.
typedef std::set<std::pair<dev_t, ino_t>> Visited;

// The directory's files, and recursively those of its subdirectories
// (names not beginning with "."). With wanted, only files of those names
// are kept: the tree may be large, the lists are short. The entry's type
// from the directory is trusted; links and file systems that give none are
// examined (and followed), and an entry that cannot be is passed over.
void scanDirectory(const std::string& fixedDir, const std::set<std::string>* wanted, Visited& visited,
                   std::vector<ModuleStruct>& out)
{
    const std::string dir = qxPath(fixedDir);
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !visited.insert({st.st_dev, st.st_ino}).second)
        return;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return;
    std::vector<std::string> subdirs;
    while (struct dirent* entry = readdir(d)) {
        const char* name = entry->d_name;
        bool isDir = entry->d_type == DT_DIR;
        bool isFile = entry->d_type == DT_REG;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            if (stat((dir + name).c_str(), &st) != 0)
                continue;
            isDir = S_ISDIR(st.st_mode);
            isFile = S_ISREG(st.st_mode);
        }
        if (isDir) {
            if (name[0] != '.')
                subdirs.push_back(fixedDir + name + "/");
        } else if (isFile && (wanted == nullptr || wanted->count(name) != 0)) {
            out.push_back(ModuleStruct{name, fixedDir});
        }
    }
    closedir(d);
    for (const std::string& sub : subdirs)
        scanDirectory(sub, wanted, visited, out);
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
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::string word = firstWord(line);
        if (!word.empty())
            names.insert(word);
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

} // namespace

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
    Visited visited;
    scanDirectory(moduleDirectory(release, classDir), wanted, visited, modules);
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
