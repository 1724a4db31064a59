#include "NICDriverConfig.h"

#include "log.h"
#include "netif.h"
#include "nicbase.h"
#include "rootpath.h"
#include "strtoken.h"
#include "qxpaths.h"

#include <cstdio>
#include <cstdlib>
#include <sys/utsname.h>

namespace {

const char* const blanks = " \n\f\t\r";

struct ModuleFiles {
    std::vector<std::vector<std::string>> aliases;   // lines "alias NAME MODULE ..."
    std::vector<std::string> loaded;                 // first word of /proc/modules lines
    bool configRead = false;
    std::string error;
};

// The lines of a file as words; false when it cannot be read.
bool readLines(const std::string& path, std::vector<std::vector<std::string>>& out)
{
    std::vector<StringTokenizer> file;
    if (!nicReadLines(path, blanks, file))
        return false;
    for (StringTokenizer& line : file) {
        std::vector<std::string> words;
        for (unsigned t = 0; t < line.getTokenCount(); ++t)
            words.push_back(line.getToken(t));
        out.push_back(words);
    }
    return true;
}

ModuleFiles readModuleFiles()
{
    ModuleFiles m;
    std::vector<std::vector<std::string>> config;
    m.configRead = readLines(qxPath(kConfModulesFile), config) || readLines(qxPath(kModulesConfFile), config);
    // Modern hosts have neither file: a normal absence, not worth a warning
    // on every request.
    if (!m.configRead)
        m.error = "file not found: /etc/conf.modules, /etc/modules.conf";
    for (auto& words : config) {
        if (words.size() >= 3 && words[0] == "alias")
            m.aliases.push_back(words);
    }
    // Without a module list every aliased driver counts as built in.
    std::vector<std::vector<std::string>> modules;
    if (readLines(qxPath(kProcModulesFile), modules)) {
        for (auto& words : modules) {
            if (!words.empty())
                m.loaded.push_back(words[0]);
        }
    }
    return m;
}

std::string driverNameFrom(const ModuleFiles& m, const std::string& interfaceName)
{
    if (!m.configRead)
        log(LOG_DEBUG, "%s", m.error.c_str());
    std::string name;
    for (const auto& words : m.aliases) {
        if (words[1] != interfaceName)
            continue;
        name = "embedded in kernel";
        for (const std::string& module : m.loaded) {
            if (module == words[2]) {
                name = words[2];
                break;
            }
        }
    }
    return name;
}

// The kernel release "6.1.0-18-amd64": the major number is its first part,
// the minor number its second.
int releaseNumber(unsigned part)
{
    struct utsname u;
    if (uname(&u) != 0)
        return -1;
    try {
        StringTokenizer t(u.release, " \n\f\t\r.-");
        if (part >= t.getTokenCount())
            return 0;
        return static_cast<int>(strtol(t.getToken(part).c_str(), nullptr, 10));
    } catch (const TokenizerError&) {
        return 0;
    }
}

}   // namespace

std::string nicFormatHardwareAddress(const unsigned char bytes[6])
{
    char text[18];
    snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", static_cast<unsigned>(bytes[0]),
             static_cast<unsigned>(bytes[1]), static_cast<unsigned>(bytes[2]), static_cast<unsigned>(bytes[3]),
             static_cast<unsigned>(bytes[4]), static_cast<unsigned>(bytes[5]));
    return text;
}

std::string nicDriverName(const std::string& interfaceName)
{
    return driverNameFrom(readModuleFiles(), interfaceName);
}

void NICDriverConfig::updateInterfaces()
{
    std::vector<std::string> names;
    _error = nicScanInterfaces(names);
    if (_error != 0)
        return;
    // The module files and the kernel release are the same for every
    // interface: read them once per scan.
    ModuleFiles modules = readModuleFiles();
    int major = releaseNumber(0);
    int minor = releaseNumber(1);
    const NetifOps& ops = netifOps();

    for (const std::string& name : names) {
        NICDriverConfigInfo info;
        info.setInterfaceName(name);
        info.setDriverName(driverNameFrom(modules, name));
        info.setDriverDescription(name);
        info.setDriverMajor(major);
        info.setDriverMinor(minor);

        unsigned char hw[6] = {0, 0, 0, 0, 0, 0};
        if (ops.hardwareAddress(name.c_str(), hw) == 0) {
            info.setPhysicalAddress(nicFormatHardwareAddress(hw));
        } else {
            _error = -1;
        }

        struct ifmap map = {};
        if (ops.deviceMap(name.c_str(), &map) == 0) {
            info.setIOPort(static_cast<int>(static_cast<unsigned short>(map.base_addr)));
            info.setInterrupt(static_cast<int>(static_cast<unsigned char>(map.irq)));
            info.setDMA(static_cast<int>(static_cast<unsigned char>(map.dma)));
            info.setMemory(static_cast<long>(map.mem_start));
        } else {
            info.setIOPort(-1);
            info.setInterrupt(-1);
            info.setDMA(-1);
            info.setMemory(0);
            _error = -1;
        }

        short flags = 0;
        if (ops.interfaceFlags(name.c_str(), &flags) == 0) {
            info.setMulticast((flags & IFF_MULTICAST) != 0 ? 1 : 0);
            info.setPromiscuous((flags & IFF_PROMISC) != 0 ? 1 : 0);
        } else {
            info.setMulticast(-1);
            info.setPromiscuous(-1);
            _error = -1;
        }
        _data.push_back(info);
    }
}

bool NICDriverConfig::valid(unsigned index)
{
    _error = nicCheckRange(0, getNICDriverConfigCount(), index);
    return _error == 0;
}

unsigned NICDriverConfig::getNICDriverConfigIndex(unsigned i)
{
    return valid(i) ? i + 1 : static_cast<unsigned>(-1);
}
std::string NICDriverConfig::getInterfaceName(unsigned i)
{
    return valid(i) ? _data[i].getInterfaceName() : std::string();
}
std::string NICDriverConfig::getDriverName(unsigned i)
{
    return valid(i) ? _data[i].getDriverName() : std::string();
}
std::string NICDriverConfig::getDriverDescription(unsigned i)
{
    return valid(i) ? _data[i].getDriverDescription() : std::string();
}
std::string NICDriverConfig::getPhysicalAddress(unsigned i)
{
    return valid(i) ? _data[i].getPhysicalAddress() : std::string();
}
int NICDriverConfig::getDriverMajorVersion(unsigned i)
{
    return valid(i) ? _data[i].getDriverMajor() : -1;
}
int NICDriverConfig::getDriverMinorVersion(unsigned i)
{
    return valid(i) ? _data[i].getDriverMinor() : -1;
}
int NICDriverConfig::getIOPort(unsigned i)
{
    return valid(i) ? _data[i].getIOPort() : -1;
}
int NICDriverConfig::getInterrupt(unsigned i)
{
    return valid(i) ? _data[i].getInterrupt() : -1;
}
int NICDriverConfig::getDMA(unsigned i)
{
    return valid(i) ? _data[i].getDMA() : -1;
}
long NICDriverConfig::getMemory(unsigned i)
{
    return valid(i) ? _data[i].getMemory() : 0;
}
int NICDriverConfig::getMulticast(unsigned i)
{
    return valid(i) ? _data[i].getMulticast() : -1;
}
int NICDriverConfig::getPromiscuous(unsigned i)
{
    return valid(i) ? _data[i].getPromiscuous() : -1;
}
