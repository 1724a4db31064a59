#include "signalprog.h"

#include "rootpath.h"
#include "qxpaths.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string readLink(const std::string& path)
{
    std::vector<char> buffer(4096);
    ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size());
    // readlink does not report truncation, so a result that fills the buffer counts as cut: up to
    // 4095 bytes are returned, 4096 give an empty string.
    if (n <= 0 || static_cast<size_t>(n) >= buffer.size())
        return std::string();
    return std::string(buffer.data(), static_cast<size_t>(n));
}

// No other process of the same name is ours to signal: only the program
// beside the caller's own executable. Empty when there is none to name.
std::string programBesideSelf(const char* name)
{
    if (name == nullptr || name[0] == '\0' || strchr(name, '/') != nullptr || strcmp(name, ".") == 0 ||
        strcmp(name, "..") == 0)
        return std::string();
    std::string self = readLink(qxPath("/proc/self/exe"));
    size_t slash = self.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return self.substr(0, slash) + "/" + name;
}

}   // namespace

bool qxSignalProgramPid(long pid, const char* name, int sig)
{
    if (pid <= 1 || pid > 0x7fffffffL || pid == getpid())
        return false;
    const std::string program = programBesideSelf(name);
    return !program.empty() &&
           readLink(qxPath(std::string(kProcDir) + "/" + std::to_string(pid) + "/exe")) == program &&
           kill(static_cast<pid_t>(pid), sig) == 0;
}

int qxSignalProgram(const char* name, int sig)
{
    const std::string program = programBesideSelf(name);
    if (program.empty())
        return 0;

    DIR* proc = opendir(qxPath(kProcDir).c_str());
    if (proc == nullptr)
        return 0;
    int signalled = 0;
    const pid_t me = getpid();
    while (struct dirent* entry = readdir(proc)) {
        const char* pidText = entry->d_name;
        if (!isdigit(static_cast<unsigned char>(pidText[0])))
            continue;
        char* end = nullptr;
        errno = 0;
        long pid = strtol(pidText, &end, 10);
        if (errno != 0 || *end != '\0' || pid <= 1 || pid > 0x7fffffffL || pid == me)
            continue;
        if (readLink(qxPath(std::string(kProcDir) + "/" + pidText + "/exe")) == program &&
            kill(static_cast<pid_t>(pid), sig) == 0)
            ++signalled;
    }
    closedir(proc);
    return signalled;
}
