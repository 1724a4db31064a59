#include "drvprobe.h"

#include "rootpath.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

DrvProbe::~DrvProbe() {}

namespace {

const char FIXTURE[] = "/var/qxserver/platform/vcpdrives";

struct FixtureLine {
    std::string path;
    uint64_t dev;
    bool isMount;
    DrvFsSize size;
};

bool parseDevice(const std::string& text, uint64_t* dev)
{
    size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        return false;
    char* end = nullptr;
    unsigned long major = strtoul(text.c_str(), &end, 10);
    if (end != text.c_str() + colon)
        return false;
    unsigned long minor = strtoul(text.c_str() + colon + 1, &end, 10);
    if (*end != '\0')
        return false;
    *dev = makedev(static_cast<unsigned>(major), static_cast<unsigned>(minor));
    return true;
}

bool parseCount(const std::string& text, uint64_t* n)
{
    if (text.empty() || text[0] == '-')
        return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = strtoull(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0')
        return false;
    *n = v;
    return true;
}

// The fixture's lines, or false when the shipped probe is to make real calls.
bool loadFixture(std::vector<FixtureLine>* lines)
{
    int fd = open(qxPath(FIXTURE).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool trusted = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                   (st.st_uid == geteuid() || st.st_uid == 0) && (st.st_mode & 022) == 0 &&
                   st.st_size < 65536;
    std::string text;
    if (trusted) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(n));
        trusted = n == 0;
    }
    close(fd);
    if (!trusted)
        return false;

    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        std::string word;
        while (words >> word)
            w.push_back(word);
        FixtureLine f = {};
        if (w.size() != 2 && w.size() != 5)
            continue;
        f.path = w[0];
        if (!parseDevice(w[1], &f.dev))
            continue;
        f.isMount = w.size() == 5;
        if (f.isMount && !(parseCount(w[2], &f.size.blockSize) && parseCount(w[3], &f.size.blocks) &&
                           parseCount(w[4], &f.size.freeBlocks)))
            continue;
        lines->push_back(f);
    }
    return true;
}

const FixtureLine* findLine(const std::vector<FixtureLine>& lines, const std::string& path, bool isMount)
{
    for (const FixtureLine& f : lines) {
        if (f.isMount == isMount && f.path == path)
            return &f;
    }
    return nullptr;
}

class ShippedProbe : public DrvProbe {
public:
    bool deviceNode(const std::string& devicePath, uint64_t* rdev) override
    {
        std::vector<FixtureLine> lines;
        if (loadFixture(&lines)) {
            const FixtureLine* f = findLine(lines, devicePath, false);
            if (f == nullptr)
                return false;
            *rdev = f->dev;
            return true;
        }
        struct stat st;
        if (stat(qxPath(devicePath).c_str(), &st) != 0)
            return false;
        *rdev = st.st_rdev;
        return true;
    }

    bool mountPoint(const std::string& mountPoint, uint64_t* dev, DrvFsSize* size) override
    {
        std::vector<FixtureLine> lines;
        if (loadFixture(&lines)) {
            const FixtureLine* f = findLine(lines, mountPoint, true);
            if (f == nullptr)
                return false;
            *dev = f->dev;
            *size = f->size;
            return true;
        }
        struct statfs fs;
        struct stat st;
        if (statfs(mountPoint.c_str(), &fs) != 0 || stat(mountPoint.c_str(), &st) != 0)
            return false;
        *dev = st.st_dev;
        size->blockSize = static_cast<uint64_t>(fs.f_bsize);
        size->blocks = fs.f_blocks;
        size->freeBlocks = fs.f_bfree;
        return true;
    }
};

ShippedProbe shipped;
DrvProbe* installed = nullptr;

} // namespace

DrvProbe& drvProbe()
{
    return installed != nullptr ? *installed : shipped;
}

void setDrvProbe(DrvProbe* probe)
{
    installed = probe;
}

std::string drvFixturePath()
{
    return qxPath(FIXTURE);
}
