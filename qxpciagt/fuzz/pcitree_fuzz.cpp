// Fuzz target of the /proc/bus/pci reader. Input: lines naming entries of
// the tree ("0000:00/1f.3", "01/" for a directory alone), an empty line, then
// bytes that the function files share out in turn. The list must come out in
// address order without a repeated address, every address must find its own
// function, and every image must hold its file's bytes (class code turned
// round) with zeros after them.
#include "fuzzroot.h"
#include "log.h"
#include "pciinfo.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

std::string pciDir;

int removeOne(const char* path, const struct stat*, int, struct FTW*)
{
    remove(path);
    return 0;
}

// A name of one path component of at most 40 characters, no "." or "..".
bool plainName(const std::string& n)
{
    return !n.empty() && n.size() <= 40 && n != "." && n != ".." && n.find('/') == std::string::npos &&
           n.find('\0') == std::string::npos;
}

}   // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    pciDir = fuzzroot::make({"proc/bus/pci"}) + PCIDevices::pciPath;
    setLogSink(fuzzroot::quietSink);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string input(reinterpret_cast<const char*>(data), size);
    nftw(pciDir.c_str(), removeOne, 16, FTW_DEPTH | FTW_PHYS);
    mkdir(pciDir.c_str(), 0755);

    size_t from = 0;
    std::vector<std::string> files;
    for (int n = 0; n < 64 && from < input.size();) {
        std::string entry = fuzzroot::line(input, &from);
        if (entry.empty())
            break;
        size_t slash = entry.find('/');
        std::string dir = entry.substr(0, slash);
        if (!plainName(dir))
            continue;
        mkdir((pciDir + dir).c_str(), 0755);
        if (slash == std::string::npos || slash + 1 == entry.size())
            continue;
        std::string file = entry.substr(slash + 1);
        if (!plainName(file))
            continue;
        files.push_back(dir + "/" + file);
        ++n;
    }
    std::string bytes = input.substr(from);
    std::vector<std::string> contents(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        // File i takes the bytes from i * 37 on, up to 300 of them.
        size_t at = i * 37;
        contents[i] = at < bytes.size() ? bytes.substr(at, 300) : std::string();
        fuzzroot::writeFile(pciDir + files[i], contents[i].data(), contents[i].size());
    }

    PCIDevices devices;
    int count = devices.getPCIDevicesCount();
    if (count < 0 || static_cast<size_t>(count) > files.size())
        abort();
    for (int i = 0; i < count; ++i) {
        PCIDeviceType d = devices.getPCIDeviceType(i);
        if (d.deviceIndex != i || d.bus < 0 || d.bus > 0xFF || d.slot < 0 || d.slot > 0x1F || d.fun < 0 || d.fun > 7)
            abort();
        if (i > 0) {
            PCIDeviceType p = devices.getPCIDeviceType(i - 1);
            long a = (p.bus << 8) | (p.slot << 3) | p.fun, b = (d.bus << 8) | (d.slot << 3) | d.fun;
            if (!(a < b))
                abort();
        }
        if (devices.getPCIDeviceType(d.bus, d.slot, d.fun) != i)
            abort();
        // Some file holds the image: its bytes, zeros after them.
        const uint8_t* image = devices.getPCIInfo(i).bytes();
        bool matched = false;
        for (const std::string& c : contents) {
            std::string want(256, '\0');
            memcpy(&want[0], c.data(), c.size() < 256 ? c.size() : 256);
            std::swap(want[9], want[11]);
            if (memcmp(want.data(), image, 256) == 0)
                matched = true;
        }
        if (!matched)
            abort();
    }
    if (devices.getPCIDeviceType(0x100, 0, 0) != -1)
        abort();
    return 0;
}
