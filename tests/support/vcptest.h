// Helpers of the capacity programs' tests and of the bench: a fixture root
// whose registry names a capacity directory, and a drive probe the test fills in.
#ifndef QX_VCP_TEST_H
#define QX_VCP_TEST_H

#include "drvprobe.h"
#include "qxtest.h"
#include "qxvolcap.h"
#include "registry.h"

#include <map>
#include <string>
#include <sys/sysmacros.h>

namespace vcptest {

inline uint64_t dev(unsigned major, unsigned minor)
{
    return makedev(major, minor);
}

// Device nodes and mount points as the test wants the kernel to see them.
class FakeProbe : public DrvProbe {
public:
    FakeProbe() { setDrvProbe(this); }
    ~FakeProbe() override { setDrvProbe(nullptr); }

    void node(const std::string& path, uint64_t rdev) { nodes[path] = rdev; }
    void mount(const std::string& path, uint64_t d, uint64_t bsize, uint64_t blocks, uint64_t bfree)
    {
        mounts[path] = Mount{d, DrvFsSize{bsize, blocks, bfree}};
    }
    void unmount(const std::string& path) { mounts.erase(path); }

    bool deviceNode(const std::string& devicePath, uint64_t* rdev) override
    {
        auto it = nodes.find(devicePath);
        if (it == nodes.end())
            return false;
        *rdev = it->second;
        return true;
    }
    bool mountPoint(const std::string& mountPoint, uint64_t* d, DrvFsSize* size) override
    {
        auto it = mounts.find(mountPoint);
        if (it == mounts.end())
            return false;
        *d = it->second.d;
        *size = it->second.size;
        return true;
    }

private:
    struct Mount {
        uint64_t d;
        DrvFsSize size;
    };
    std::map<std::string, uint64_t> nodes;
    std::map<std::string, Mount> mounts;
};

// The capacity directory is /var/qxserver/volcap below the fixture root.
inline void writeRegistry(const std::string& dir = "/var/qxserver/volcap", const std::string& cfg = "qxvolcap.cfg")
{
    SetRegData("SOFTWARE\\Quenmark\\Porlavix=Globalpath", dir.c_str(), dir.size() + 1);
    SetRegData("SOFTWARE\\Quenmark\\Porlavix\\Qxscdll\\CurrentVersion=Cfgfile", cfg.c_str(), cfg.size() + 1);
}

// Registry written, directory made, the unit's path globals filled.
inline bool prepareFiles(const qxtest::FixtureRoot& root)
{
    writeRegistry();
    qxtest::makeDirs(root.path() + "/var/qxserver/volcap");
    if (GetRegFilenames() != 0)
        return false;
    BuildSharedVarFilename(globalPath, &fileVar);
    BuildDrvNameFilename(globalPath, &fileDrv);
    BuildLockFilename(globalPath, &fileLock);
    return true;
}

inline bool logged(const std::string& text)
{
    for (const auto& line : qxtest::LogCapture::lines()) {
        if (line.second.find(text) != std::string::npos)
            return true;
    }
    return false;
}

}   // namespace vcptest

#endif
