/*
 * Finds the machine's PCI functions by their file names and reads their configuration images on
 * demand. The PCIDevices constructor walks the bus directories, parses the names into addresses,
 * sorts them and drops repeated ones. It leaves devicesList, filesList and pciInfo with one shared
 * index per function. getPCIInfo() later joins directory and name and has PCIInfo load the file,
 * without a lock around that first read.
 */
#include "pciinfo.h"

#include "log.h"
#include "rootpath.h"
#include "qxpaths.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Ends in a slash because entry names are appended directly. It is built during static
// initialization, so initializers of statics in other source files must not rely on it.
const std::string PCIDevices::pciPath = std::string(kProcBusPciDir) + "/";

PCIInfo::PCIInfo()
{
    memset(&info, 0, sizeof info);
}

PCIInfo::PCIInfo(const PCIInfo& other) : info(other.info) {}

// Never fails towards the caller: a file that cannot be opened is logged and leaves an image of
// zeros. After a read, bytes 9 and 11 change places, so 00 03 0C becomes 0C 03 00.
PCIInfo::PCIInfo(const std::string& path)
{
    memset(&info, 0, sizeof info);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        log(LOG_WARNING, "PCIInfo::PCIInfo(): input.open() failed to open file %s\n", path.c_str());
        return;
    }
    uint8_t* image = reinterpret_cast<uint8_t*>(&info);
    size_t got = 0;
    // read() may deliver less than asked, so it is repeated until the image is full. End of file
    // or an error keeps what has arrived: a 64-byte file leaves bytes 64 to 255 zero.
    while (got < sizeof info) {
        ssize_t n = read(fd, image + got, sizeof info - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    // The file holds programming interface, subclass, base class.
    std::swap(image[9], image[11]);
}

PCIInfo::~PCIInfo() = default;

PCIInfo& PCIInfo::operator=(const PCIInfo& other)
{
    info = other.info;
    return *this;
}

namespace {

// A function as the walk meets it, before sorting; directory is an index into directories.
struct Found {
    unsigned long domain, bus, slot, fun;
    unsigned directory;
    std::string name;
};

// strtoul(text, &end, 16) for the names the kernel gives, short runs of
// hexadecimal digits, without its locale-aware set-up; anything else
// (blanks, a sign, "0x") goes to strtoul itself.
unsigned long hexPrefix(const char* text, char** end)
{
    // "1f.3" gives 1 * 16 + 15 = 31 with end at the dot. Without a digit strtoul sets end to text,
    // which is how the callers notice an empty number.
    unsigned long v = 0;
    const char* p = text;
    for (; p - text < 15; ++p) {
        char c = *p;
        if (c >= '0' && c <= '9')
            v = v << 4 | static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            v = v << 4 | static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            v = v << 4 | static_cast<unsigned>(c - 'A' + 10);
        else
            break;
    }
    bool plain = p > text && p - text < 15 && !(p - text == 1 && *text == '0' && (*p == 'x' || *p == 'X'));
    if (!plain)
        return strtoul(text, end, 16);
    *end = const_cast<char*>(p);
    return v;
}

// "00" or, on kernels that show PCI domains, "0000:00".
bool busDirectory(const char* name, unsigned long& domain, unsigned long& bus)
{
    char* end = nullptr;
    const char* colon = strchr(name, ':');
    domain = 0;
    if (colon != nullptr) {
        domain = hexPrefix(name, &end);
        // The second test refuses ":00": with no digits end stays at the name, which is the colon
        // itself, so the first test alone would accept it.
        if (end != colon || colon == name)
            return false;
        name = colon + 1;
    }
    bus = hexPrefix(name, &end);
    // The number must reach the end of the name, so a name with anything after the digits is
    // refused.
    return end != name && *end == '\0' && bus <= 0xFF;
}

// "1f.3": device and function.
bool functionFile(const char* name, unsigned long& slot, unsigned long& fun)
{
    char* end = nullptr;
    slot = hexPrefix(name, &end);
    // Also turns away "." and "..", which the inner directory loop does not skip itself.
    if (end == name || *end != '.')
        return false;
    const char* f = end + 1;
    fun = hexPrefix(f, &end);
    return end != f && *end == '\0' && slot <= 0x1F && fun <= 7;
}

}   // namespace

PCIDevices::PCIDevices()
{
    std::string root = qxPath(pciPath);
    DIR* top = opendir(root.c_str());
    if (top == nullptr)
        throw PCIException("void PCIInfo::buildFilesList():opendir(): unable to open " + root);
    std::vector<Found> found;
    try {
        while (struct dirent* e = readdir(top)) {
            if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
                continue;
            // The directory entry tells most kinds; a link or an unknown
            // kind is looked at.
            bool directory = e->d_type == DT_DIR;
            if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
                struct stat st;
                // stat() follows links, so a link to a bus directory counts as one. If it fails,
                // as on a dangling link, the whole list is given up.
                if (stat((root + e->d_name).c_str(), &st) != 0)
                    throw PCIException("void PCIInfo::buildFilesList():stat(): " + root + e->d_name);
                directory = S_ISDIR(st.st_mode);
            }
            unsigned long domain = 0, bus = 0;
            if (!directory || !busDirectory(e->d_name, domain, bus))
                continue;
            std::string entry = root + e->d_name + "/";
            DIR* dir = opendir(entry.c_str());
            if (dir == nullptr)
                throw PCIException("void PCIInfo::buildFilesList():opendir(): unable to open " + entry);
            // Taken before the push_back, so it is the index the new entry gets.
            unsigned at = static_cast<unsigned>(directories.size());
            directories.push_back(entry);
            while (struct dirent* g = readdir(dir)) {
                unsigned long slot = 0, fun = 0;
                if (functionFile(g->d_name, slot, fun))
                    found.push_back(Found{domain, bus, slot, fun, at, g->d_name});
            }
            closedir(dir);
        }
    } catch (...) {
        closedir(top);
        throw;
    }
    // Ordered by the address the MIB shows; of equal addresses (functions
    // of several domains) the lowest domain comes first and is kept.
    // The positions are sorted, not the entries with their names.
    std::vector<unsigned> order(found.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = static_cast<unsigned>(k);
    std::sort(order.begin(), order.end(), [&found](unsigned x, unsigned y) {
        const Found& a = found[x];
        const Found& b = found[y];
        if (a.bus != b.bus)
            return a.bus < b.bus;
        if (a.slot != b.slot)
            return a.slot < b.slot;
        if (a.fun != b.fun)
            return a.fun < b.fun;
        // Compared last, so equal addresses end up side by side with the lowest domain in front,
        // as the loop below needs.
        return a.domain < b.domain;
    });
    devicesList.reserve(found.size());
    filesList.reserve(found.size());
    for (unsigned k : order) {
        Found& f = found[k];
        int bus = static_cast<int>(f.bus), slot = static_cast<int>(f.slot), fun = static_cast<int>(f.fun);
        // Looking at the last entry is enough, since sorting made repeats neighbours:
        // "0001:00/1f.3" is dropped right after "0000:00/1f.3".
        if (!devicesList.empty()) {
            const PCIDeviceType& last = devicesList.back();
            if (last.bus == bus && last.slot == slot && last.fun == fun)
                continue;   // the same address in a later domain
        }
        // The size before the push_back, so deviceIndex equals the entry's own position.
        int index = static_cast<int>(devicesList.size());
        filesList.push_back(File{f.directory, std::move(f.name)});
        devicesList.push_back(PCIDeviceType{bus, slot, fun, index});
    }
    closedir(top);
    // Null pointers, one per function; no image has been read yet.
    pciInfo.resize(filesList.size());
}

// i must be between 0 and the count less one; it is not checked here. The reference lasts as long
// as this object.
const PCIInfo& PCIDevices::getPCIInfo(int i) const
{
    // A request needs the image of one function: each is read when it is
    // first asked for, and only once.
    std::unique_ptr<PCIInfo>& info = pciInfo[static_cast<size_t>(i)];
    if (!info) {
        const File& f = filesList[static_cast<size_t>(i)];
        // An image whose file could not be opened is kept as well, so it stays zero and is not
        // tried again.
        info.reset(new PCIInfo(directories[f.directory] + f.name));
    }
    return *info;
}

PCIDevices::~PCIDevices() = default;

// A linear search over addresses that occur once each. The arguments stay long, so a bus of 0x100
// matches nothing instead of being cut to 0.
int PCIDevices::getPCIDeviceType(long bus, long slot, long fun) const
{
    for (const PCIDeviceType& d : devicesList)
        if (d.bus == bus && d.slot == slot && d.fun == fun)
            return d.deviceIndex;
    return -1;
}
