#include "drvprobe.h"

#include "qxpaths.h"
#include "rootpath.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <cctype>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

DrvProbe::~DrvProbe() {}

namespace {

const char* const FIXTURE = kDriveProbeFixture;

struct FixtureLine {
    std::string path;
    uint64_t dev;
    bool isMount;
    DrvFsSize size;
};

// A run of at most 18 decimal digits from text[from] up to stop, as
// strtoull reads it; false for anything else (signs, blanks, longer runs),
// which the C library's reader then sees.
bool plainDecimal(const std::string& text, size_t from, size_t stop, unsigned long long* v)
{
    if (stop <= from || stop - from > 18)
        return false;
    unsigned long long n = 0;
    for (size_t i = from; i < stop; ++i) {
        char c = text[i];
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    *v = n;
    return true;
}

bool parseDevice(const std::string& text, uint64_t* dev)
{
    size_t colon = text.find(':');
    unsigned long long fastMajor = 0, fastMinor = 0;
    if (colon != std::string::npos && plainDecimal(text, 0, colon, &fastMajor) &&
        plainDecimal(text, colon + 1, text.size(), &fastMinor) && fastMajor <= 0xFFFFFFFFull &&
        fastMinor <= 0xFFFFFFFFull) {
        *dev = makedev(static_cast<unsigned>(fastMajor), static_cast<unsigned>(fastMinor));
        return true;
    }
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
    unsigned long long v0 = 0;
    if (plainDecimal(text, 0, text.size(), &v0)) {
        *n = v0;
        return true;
    }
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

// The fixture's lines, or false when the shipped probe is to make real calls;
// st is the file as it was read.
bool loadFixture(const std::string& path, std::vector<FixtureLine>* lines, struct stat* st)
{
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat& fs = *st;
    bool trusted = fstat(fd, &fs) == 0 && S_ISREG(fs.st_mode) && (fs.st_uid == geteuid() || fs.st_uid == 0) &&
                   (fs.st_mode & 022) == 0 && fs.st_size < 65536;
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

    // Split by hand: a run parses this once, and stream extraction would
    // cost more than the rest of the scan.
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        size_t stop = text.find('#', pos);
        if (stop == std::string::npos || stop > end)
            stop = end;
        std::string w[6];
        size_t n = 0;
        for (size_t i = pos; i < stop && n < 6;) {
            while (i < stop && isspace(static_cast<unsigned char>(text[i])))
                ++i;
            size_t from = i;
            while (i < stop && !isspace(static_cast<unsigned char>(text[i])))
                ++i;
            if (i > from)
                w[n++].assign(text, from, i - from);
        }
        pos = end + 1;
        FixtureLine f = {};
        if (n != 2 && n != 5)
            continue;
        f.path = w[0];
        if (!parseDevice(w[1], &f.dev))
            continue;
        f.isMount = n == 5;
        if (f.isMount && !(parseCount(w[2], &f.size.blockSize) && parseCount(w[3], &f.size.blocks) &&
                           parseCount(w[4], &f.size.freeBlocks)))
            continue;
        lines->push_back(f);
    }
    return true;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mode == b.st_mode &&
           a.st_uid == b.st_uid && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The fixture as last parsed. A scan asks once per mount line and a capacity
// read once per drive: the file is parsed again only when it changed, so a
// run parses it once while a long-running daemon still sees every change.
struct ParsedFixture {
    bool valid = false;
    std::string path;
    bool present = false;
    bool trusted = false;
    struct stat st = {};
    std::vector<FixtureLine> lines;
    // Path to its first line, device nodes and mount points apart: a scan
    // asks once per mount line.
    std::unordered_map<std::string, size_t> nodes, mounts;
};
ParsedFixture parsed;

// Open DrvProbeScan scopes, and whether the fixture was looked at in them.
int scanDepth = 0;
bool scanChecked = false;

// The fixture's lines, or nullptr when the real calls answer. Only a run
// under a root prefix (a test or the demo) consults the file: with QX_ROOT
// empty the probe always asks the kernel, whatever lies in /var.
const ParsedFixture* fixture()
{
    const char* root = getenv("QX_ROOT");
    if (root == nullptr || *root == '\0')
        return nullptr;
    // The path is made again only when the root changed (tests move it).
    static std::string pathRoot, path;
    if (path.empty() || pathRoot != root) {
        pathRoot = root;
        path = qxPath(FIXTURE);
    }
    // Within one scan the file was looked at on the scan's first question.
    if (scanDepth > 0 && scanChecked && parsed.valid && parsed.path == path)
        return parsed.trusted ? &parsed : nullptr;
    scanChecked = scanDepth > 0;
    struct stat st;
    bool present = lstat(path.c_str(), &st) == 0;
    if (!(parsed.valid && parsed.path == path && parsed.present == present && (!present || sameFile(parsed.st, st)))) {
        parsed.valid = true;
        parsed.path = path;
        parsed.lines.clear();
        parsed.nodes.clear();
        parsed.mounts.clear();
        parsed.trusted = present && loadFixture(path, &parsed.lines, &st);
        for (size_t i = 0; i < parsed.lines.size(); ++i)
            (parsed.lines[i].isMount ? parsed.mounts : parsed.nodes).emplace(parsed.lines[i].path, i);
        parsed.present = present;
        parsed.st = st;
    }
    return parsed.trusted ? &parsed : nullptr;
}

const FixtureLine* findLine(const ParsedFixture& f, const std::string& path, bool isMount)
{
    const std::unordered_map<std::string, size_t>& index = isMount ? f.mounts : f.nodes;
    auto it = index.find(path);
    return it == index.end() ? nullptr : &f.lines[it->second];
}

class ShippedProbe : public DrvProbe {
public:
    bool deviceNode(const std::string& devicePath, uint64_t* rdev) override
    {
        if (const ParsedFixture* lines = fixture()) {
            const FixtureLine* f = findLine(*lines, devicePath, false);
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
        if (const ParsedFixture* lines = fixture()) {
            const FixtureLine* f = findLine(*lines, mountPoint, true);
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

}   // namespace

DrvProbeScan::DrvProbeScan()
{
    if (scanDepth++ == 0)
        scanChecked = false;
}

DrvProbeScan::~DrvProbeScan()
{
    --scanDepth;
}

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
