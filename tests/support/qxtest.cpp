/*
 * Gives tests a private surrounding to run in and ways to look at what happened there. FixtureRoot
 * makes a temporary directory and points QX_ROOT at it, while LogCapture, DebugLogging and
 * TimeZone change other settings for as long as they live. These settings belong to the whole
 * process, so objects of the same kind must not overlap carelessly: nested FixtureRoot or TimeZone
 * objects have to end in reverse order. The enterPrivate functions differ in that they have no way
 * back: the process stays in its new namespace. The snmptrap recorder writes its files into the
 * fixture root, and the recordedSnmptrap functions read them there.
 */
#include "qxtest.h"

#include "log.h"
#include "qxpaths.h"
#include "rootpath.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <fcntl.h>
#include <ftw.h>
#include <sched.h>
#include <sstream>
#include <stdexcept>
#include <chrono>
#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <ctime>
#include <unistd.h>

namespace qxtest {

bool noSkip()
{
    // The exact text "1" is required; "true" or an empty value counts as no.
    const char* v = getenv("QX_NO_SKIP");
    return v != nullptr && strcmp(v, "1") == 0;
}

void makeDirs(const std::string& path)
{
    size_t pos = 0;
    // The search starts after the first character, so a leading '/' is not tried itself: "/a/b/c"
    // makes /a and /a/b here and /a/b/c after the loop. Directories that exist already make mkdir
    // fail, which is ignored.
    while ((pos = path.find('/', pos + 1)) != std::string::npos) {
        mkdir(path.substr(0, pos).c_str(), 0755);
    }
    mkdir(path.c_str(), 0755);
}

std::vector<std::string> dirEntries(const std::string& dir, const std::string& prefix)
{
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return names;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != ".." && name.compare(0, prefix.size(), prefix) == 0)
            names.push_back(name);
    }
    closedir(d);
    // readdir gives no fixed order; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

struct sockaddr_un unixAddress(const std::string& path)
{
    struct sockaddr_un a;
    memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds, so the zeroed last byte ends the string;
    // a longer path is cut.
    strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    return a;
}

bool datagramListening(const std::string& path)
{
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un addr = unixAddress(path);
    // Connecting a datagram socket sends nothing to the other side. It fails when the path is
    // missing and also when a socket file is left over that no process has bound.
    bool ok = connect(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

// A file that cannot be opened reads as empty text, which lets waitFor() poll for a file that does
// not exist yet.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string& path, const std::string& contents)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

namespace {
int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    remove(path);
    // Zero tells nftw to go on, so one entry that cannot be removed does not end the walk.
    return 0;
}
}   // namespace

FixtureRoot::FixtureRoot()
{
    const char* tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/qxroot.XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable buffer with its own final
    // zero.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    root = buf.data();
    const char* old = getenv("QX_ROOT");
    hadPrevious = old != nullptr;
    // Copied before setenv, which may make the pointer from getenv invalid.
    if (hadPrevious)
        previous = old;
    setenv("QX_ROOT", root.c_str(), 1);
    qxRootChanged();
    makeDirs(root + "/tmp");
    makeDirs(root + "/var/qxserver");
    makeDirs(root + "/usr/qxserver/etc");
}

FixtureRoot::~FixtureRoot()
{
    if (hadPrevious)
        setenv("QX_ROOT", previous.c_str(), 1);
    else
        unsetenv("QX_ROOT");
    qxRootChanged();
    // FTW_DEPTH visits the contents before their directory, which must be empty to be removed.
    // FTW_PHYS does not follow symbolic links, so a link in the fixture is removed and its target
    // outside stays.
    nftw(root.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// Maps a fixed path into the root and makes its parent directories: "/etc/x/y" makes root +
// "/etc/x" and returns root + "/etc/x/y". The last part is not created. read() and exists() build
// the path themselves, so looking at a file leaves no directories behind.
std::string FixtureRoot::file(const std::string& fixedPath) const
{
    std::string full = root + fixedPath;
    size_t slash = full.rfind('/');
    if (slash != std::string::npos && slash > 0)
        makeDirs(full.substr(0, slash));
    return full;
}

void FixtureRoot::write(const std::string& fixedPath, const std::string& contents) const
{
    writeFile(file(fixedPath), contents);
}

std::string FixtureRoot::read(const std::string& fixedPath) const
{
    return readFile(root + fixedPath);
}

bool FixtureRoot::exists(const std::string& fixedPath) const
{
    struct stat st;
    // lstat looks at the link itself, so a symbolic link without a target counts as existing.
    return lstat((root + fixedPath).c_str(), &st) == 0;
}

// Reads the whole file again every 10 ms. The text is checked before the clock, so a timeout of 0
// still looks once.
bool FixtureRoot::waitFor(const std::string& fixedPath, const std::string& text, int timeoutMs) const
{
    long long deadline = monotonicMs() + timeoutMs;
    for (;;) {
        if (read(fixedPath).find(text) != std::string::npos)
            return true;
        if (monotonicMs() >= deadline)
            return false;
        pauseMs(10);
    }
}

bool FixtureRoot::waitForPath(const std::string& fixedPath, int timeoutMs) const
{
    long long deadline = monotonicMs() + timeoutMs;
    for (;;) {
        if (exists(fixedPath))
            return true;
        if (monotonicMs() >= deadline)
            return false;
        pauseMs(10);
    }
}

namespace {
void captureSink(int priority, const char* text)
{
    LogCapture::lines().emplace_back(priority, text);
}
}   // namespace

DebugLogging::DebugLogging()
{
    setenv("QX_DEBUG", "1", 1);
    applyLogDebugSwitch();
}

DebugLogging::~DebugLogging()
{
    unsetenv("QX_DEBUG");
    applyLogDebugSwitch();
}

LogCapture::LogCapture()
{
    // Cleared at the start and not at the end, so the lines can still be read after the capture
    // has ended, until the next one begins.
    lines().clear();
    setLogSink(captureSink);
}

LogCapture::~LogCapture()
{
    setLogSink(nullptr);
}

std::vector<std::pair<int, std::string>>& LogCapture::lines()
{
    // Static because the sink is a plain function and has no object to store its lines in.
    static std::vector<std::pair<int, std::string>> captured;
    return captured;
}

bool LogCapture::has(const std::string& text)
{
    for (const auto& line : lines())
        if (line.second == text)
            return true;
    return false;
}

bool LogCapture::has(int priority, const std::string& text)
{
    for (const auto& line : lines())
        if (line.first == priority && line.second == text)
            return true;
    return false;
}

TimeZone::TimeZone(const char* tz)
{
    const char* v = getenv("TZ");
    hadPrevious = v != nullptr;
    previous = hadPrevious ? v : "";
    setenv("TZ", tz, 1);
    // Makes the C library take over the changed TZ; localtime_r, for one, need not look at the
    // variable by itself.
    tzset();
}

TimeZone::~TimeZone()
{
    if (hadPrevious)
        setenv("TZ", previous.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

namespace {
bool writeProcFile(const char* path, const std::string& text)
{
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The kernel wants an ID map in a single write, so a short count is a failure and the rest is
    // not sent later.
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}
}   // namespace

namespace {

// unshare(flag), through a user namespace when unprivileged; once per flag.
bool enterPrivate(int flag, int& state)
{
    // state is 0 before the first try, then 1 for success or -1 for failure. Later calls return
    // that result and do not unshare again.
    if (state != 0)
        return state > 0;
    if (unshare(flag) == 0) {
        state = 1;
        return true;
    }
    // Read before the new user namespace exists; inside it, the IDs show as the overflow ID until
    // the maps are written.
    uid_t uid = geteuid();
    gid_t gid = getegid();
    // The kernel refuses a new user namespace to a process with several threads, so an
    // unprivileged test has to call this before it starts any.
    if (unshare(CLONE_NEWUSER | flag) != 0) {
        state = -1;
        return false;
    }
    // Without privilege the kernel accepts gid_map only after setgroups is denied, so this comes
    // first.
    writeProcFile("/proc/self/setgroups", "deny");
    // For user 1000 the line is "0 1000 1": ID 0 inside stands for 1000 outside, for a range of
    // one ID.
    bool ok = writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
              writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    state = ok ? 1 : -1;
    return ok;
}

}   // namespace

bool enterPrivateIpc()
{
    static int state = 0;
    return enterPrivate(CLONE_NEWIPC, state);
}

bool enterPrivateUts()
{
    static int state = 0;
    return enterPrivate(CLONE_NEWUTS, state);
}

bool enterPrivateNetwork(const std::vector<std::string>& loopbackAddresses)
{
    static int state = 0;
    // The result of the first call stands for the whole process, so addresses passed in later
    // calls are not added.
    if (state != 0)
        return state > 0;
    if (!enterPrivate(CLONE_NEWNET, state))
        return false;
    const char* ip = nullptr;
    for (const char* candidate : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
        if (access(candidate, X_OK) == 0) {
            ip = candidate;
            break;
        }
    }
    // Loopback is down in a new network namespace. If no ip program was found, ok is false and no
    // command runs, here or in the loop.
    bool ok = ip != nullptr && runProcess({ip, "link", "set", "lo", "up"}, Environment(), 10000).status == 0;
    for (const std::string& address : loopbackAddresses) {
        ok = ok && runProcess({ip, "addr", "add", address + "/32", "dev", "lo"}, Environment(), 10000).status == 0;
    }
    // Replaces the 1 that enterPrivate() stored, so that a failed address setup is remembered as a
    // failure too.
    state = ok ? 1 : -1;
    return ok;
}

void installSnmptrapRecorder(const FixtureRoot& root)
{
    // Each run counts the finished trap.N files and takes that count as its number: the first
    // writes trap.0, the next trap.1. Arguments are stored with a zero byte after each, so spaces
    // and line breaks in them survive. The record is written as trap.N.tmp and then renamed, so a
    // test that polls for trap.N finds it complete. The argument unreachable.invalid gives exit
    // status 2, after recording; HUP_PARENT makes the script send SIGHUP to its caller.
    root.write(kSnmptrapProgram, "#!/bin/sh\n"
                                 "n=$(ls \"$QX_ROOT\"/ | grep -c '^trap\\.[0-9]*$')\n"
                                 "printf '%s\\0' \"$@\" > \"$QX_ROOT/trap.$n.tmp\"\n"
                                 "mv \"$QX_ROOT/trap.$n.tmp\" \"$QX_ROOT/trap.$n\"\n"
                                 "for a in \"$@\"; do [ \"$a\" = unreachable.invalid ] && exit 2; done\n"
                                 "[ -n \"$HUP_PARENT\" ] && { kill -HUP $PPID; sleep 0.3; }\n"
                                 "exit 0\n");
    chmod(root.file(kSnmptrapProgram).c_str(), 0755);
}

std::vector<std::string> recordedSnmptrap(const FixtureRoot& root, int n)
{
    std::string raw = root.read("/trap." + std::to_string(n));
    std::vector<std::string> args;
    size_t pos = 0;
    while (pos < raw.size()) {
        // Splits at the zero bytes and keeps empty arguments: the bytes of a, 0, 0 give "a" and
        // "". A run without a record gives an empty list.
        size_t end = raw.find('\0', pos);
        if (end == std::string::npos)
            end = raw.size();
        args.push_back(raw.substr(pos, end - pos));
        pos = end + 1;
    }
    return args;
}

int recordedSnmptrapRuns(const FixtureRoot& root)
{
    int n = 0;
    // Relies on numbers without gaps from 0 and stops at the first one missing.
    while (root.exists("/trap." + std::to_string(n)))
        ++n;
    return n;
}

std::string caseName(const std::string& text)
{
    std::string name;
    for (char c : text)
        name += isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

std::string builtProgram(const std::string& relative)
{
    return std::string(QX_BINARY_DIR) + "/" + relative;
}

}   // namespace qxtest
