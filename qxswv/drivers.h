// The driver inventory: the SCSI, disk-array and network drivers that the
// suite's configuration file lists and that the running kernel's module tree
// holds, with their state, size and date.
#ifndef QX_DRIVERS_H
#define QX_DRIVERS_H

#include <cstdint>
#include <ctime>
#include <set>
#include <string>
#include <vector>

// Class codes of a row.
enum { DRV_TYPE_NIC = 1, DRV_TYPE_SCSI = 2, DRV_TYPE_DAC = 3 };
// Its state (the software states of the management-software table).
enum { DRV_STATE_STOPPED = 1, DRV_STATE_RUNNING = 4 };

struct DriverStruct {
    char szDrvName[16];           // module file name as listed, cut to 15
    char szDrvVersion[60];        // kernel release
    char szDrvDescription[256];   // class text
    char szDrvFilePath[64];       // directory of the file, ending in "/" (cut to 63)
    int State;
    int64_t ByteSize;        // 0 when the file cannot be examined
    time_t DrvDateAndTime;   // 0 when the file cannot be examined
    int iType;
};

// The table holds this many rows; what a collection finds beyond them is
// left out and logged.
enum { kMaxDrivers = 50 };
extern DriverStruct DrvArray[kMaxDrivers];
extern int nDrivers;

// One file of the module tree.
struct ModuleStruct {
    std::string strName;   // file name
    std::string strPath;   // directory, ending in "/"
};

// Rebuilds DrvArray and nDrivers. False, logged, when the kernel release or
// the configuration file cannot be read: the table is then empty and is no
// picture of the machine.
bool CollectDriversInfo();

// The module files below the class directory ("scsi", "net") of the
// release's module tree, sorted by file name; with wanted, only the files
// of those names.
std::vector<ModuleStruct> GetModulesInformation(const std::string& release, const char* classDir,
                                                const std::set<std::string>* wanted = nullptr);
// Lets GetModulesInformation keep what a scan for wanted names found in
// "/var/qxserver/qxswv.modules.CLASS" and use it while no directory of the
// tree has changed, instead of reading every entry of a large tree again
// (for the agent, which runs once per request). Off by default.
void setModuleLocateCache(bool on);
// The module directory of a class for a release, as a fixed path.
std::string moduleDirectory(const std::string& release, const char* classDir);
// Index of an element named name in modules[low..high], or -1.
int BinarySearch(const std::vector<ModuleStruct>& modules, int low, int high, const char* name);

#endif
