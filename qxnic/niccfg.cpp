/*
 * Keeps reads and writes of the settings file behind an fcntl lock on a sibling file and turns its
 * text into checked numbers. nicReadBaseline and nicWriteBaseline take that lock themselves;
 * nicCfgRead and nicCfgWrite do not, so a caller of those constructs a NicCfgLock first and tests
 * held(). Reads go through cfgText, whose copy of the text is process-wide state that a
 * NicCfgCache switches on and clears. A write first reads the old value by the same path, then
 * drops the copy.
 */
#include "niccfg.h"

#include "fileio.h"
#include "lockfile.h"
#include "log.h"
#include "qxpaths.h"
#include "rootpath.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string nicCfgPath()
{
    return qxPath(kNicConfigFile);
}

std::string nicCfgLockPath()
{
    return qxPath(kNicConfigLock);
}

namespace {

std::string trimmed(const std::string& text)
{
    size_t b = text.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return std::string();
    size_t e = text.find_last_not_of(" \t\r\n");
    return text.substr(b, e - b + 1);
}

}   // namespace

NicCfgLock::NicCfgLock(bool exclusive, int timeoutMs) : fd(-1)
{
    std::string path = nicCfgLockPath();
    int f = qxOpenLockFile(path, 0600);
    if (f < 0) {
        if (errno == EINVAL || errno == EPERM)
            log(LOG_WARNING, "Refusing the lock file %s: not a regular file of ours\n", path.c_str());
        else
            log(LOG_WARNING, "Cannot open the lock file %s\n", path.c_str());
        return;
    }
    if (qxLockWithDeadline(f, static_cast<short>(exclusive ? F_WRLCK : F_RDLCK), timeoutMs) == 0) {
        fd = f;
        return;
    }
    log(LOG_WARNING, "Cannot lock %s\n", path.c_str());
    // The destructor will find the member fd at -1, so this descriptor would leak if it were not
    // closed here.
    close(f);
}

NicCfgLock::~NicCfgLock()
{
    if (fd >= 0)
        close(fd);   // closing releases the lock
}

namespace {

// The file as last read, kept while a NicCfgCache lives: every value of a
// request, and the compare before each write, comes from one read, and the
// text is read again only when the file is another one (a write replaces it
// by a rename) or was changed.
bool caching = false;
struct CfgText {
    bool valid = false;
    std::string path;
    struct stat st = {};
    std::string text;
};
CfgText cached;

// A rename brings another inode, an edit in place moves the size or the times. The change time is
// compared as well because a program can set the modification time back, but not that one.
bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The file's text, or null when it cannot be read.
std::string* cfgText(const std::string& path)
{
    struct stat st;
    // A failing stat falls through to the open below, so a deleted file yields null instead of the
    // old text.
    if (caching && cached.valid && stat(path.c_str(), &st) == 0 && cached.path == path && sameFile(cached.st, st))
        return &cached.text;
    // Cleared before the read, so text left half filled by an error is not served on the next
    // call.
    cached.valid = false;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // The identity is the open file's: a replacement after the read shows
    // as another file next time.
    bool ok = fstat(fd, &cached.st) == 0;
    cached.text.clear();
    char buffer[4096];
    ssize_t n = 0;
    while (ok && (n = read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        else
            cached.text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    if (!ok)
        return nullptr;
    cached.path = path;
    // Without a NicCfgCache the text still sits in cached but is marked stale, so the next call
    // refills it: the pointer returned is good only until then.
    cached.valid = caching;
    return &cached.text;
}

}   // namespace

NicCfgCache::NicCfgCache()
{
    caching = true;
    cached.valid = false;
}

NicCfgCache::~NicCfgCache()
{
    caching = false;
    cached = CfgText();
}

std::string nicCfgRead(const char* section, const std::string& key)
{
    // As GetPrivateProfileString reads it, at most 255 characters.
    char buffer[256];
    buffer[0] = '\0';
    std::string* text = cfgText(nicCfgPath());
    if (text == nullptr)
        return std::string();
    // The search only reads the text (NUL-terminated, like the profile reader's).
    char* header = FindSectionHeader(&(*text)[0], section);
    if (header != nullptr)
        GetEntryKeyString(strchr(header, '\n'), key.c_str(), buffer, sizeof buffer);
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
}

bool nicCfgWrite(const char* section, const std::string& key, const std::string& value)
{
    if (nicCfgRead(section, key) == value)
        return true;   // nothing changes: spare the rewrite
    cached.valid = false;
    return WritePrivateProfileString(section, key.c_str(), value.c_str(), nicCfgPath().c_str()) == 1;
}

bool nicParseInt(const std::string& text, int& out)
{
    std::string t = trimmed(text);
    if (t.empty())
        return false;
    // strtoll sets errno on overflow but does not clear it on success, so an older error would
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    long long v = strtoll(t.c_str(), &end, 10);
    if (errno != 0 || end == t.c_str() || *end != '\0' || v < INT_MIN || v > INT_MAX)
        return false;
    out = static_cast<int>(v);
    return true;
}

bool nicParseUnsigned32(const std::string& text, uint32_t& out)
{
    // Ten digits keep v at 9999999999 or less, so the 64-bit sum cannot overflow; "4294967296"
    // passes here and is refused by the comparison below.
    std::string t = trimmed(text);
    if (t.empty() || t.size() > 10)
        return false;
    unsigned long long v = 0;
    for (char c : t) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > UINT32_MAX)
        return false;
    out = static_cast<uint32_t>(v);
    return true;
}

// Limiting the characters to digits and one dot keeps strtof from accepting what it otherwise
// would, such as "-1", "1e3", "inf" or "nan".
bool nicParseDecimal(const std::string& text, float& out)
{
    std::string t = trimmed(text);
    size_t digits = 0;
    size_t dots = 0;
    for (char c : t) {
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.')
            ++dots;
        else
            return false;
    }
    if (digits == 0 || dots > 1 || digits > 40)
        return false;
    errno = 0;
    float v = strtof(t.c_str(), nullptr);
    if (errno != 0 || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

bool nicReadBaseline(const std::string& key, uint32_t& out)
{
    out = 0;
    NicCfgLock lock(false);
    if (!lock.held())
        return false;
    uint32_t v = 0;
    if (nicParseUnsigned32(nicCfgRead("Utilization", key), v))
        out = v;
    return true;
}

bool nicWriteBaseline(const std::string& key, uint32_t value)
{
    // One exclusive lock spans the comparison and the rewrite inside nicCfgWrite, so no other
    // holder of the lock can change the key between them.
    NicCfgLock lock(true);
    if (!lock.held())
        return false;
    char text[80];
    snprintf(text, sizeof text, "%u", value);
    return nicCfgWrite("Utilization", key, text);
}
