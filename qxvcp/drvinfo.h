// The mounted fixed disks, identified by their mount points, and the
// measurement of their capacity.
//
// Only the disk kinds of the device-major table of isFixedDisk are listed:
// IDE disks (whose /proc/ide media file says "disk"), SCSI disks and the
// other fixed-disk majors of that table. NVMe, virtio and device-mapper
// disks are not.
#ifndef QX_VCP_DRVINFO_H
#define QX_VCP_DRVINFO_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class DrvInfo {
public:
    // With scan, lists the fixed disks of /etc/mtab in file order.
    explicit DrvInfo(bool scan);

    int GetNumOfDrvs() const { return static_cast<int>(drv_names.size()); }
    bool GetDrvName(int i, std::string* name) const;
    bool GetIndex(const std::string& name, int* i) const;
    // Total, free and used kilobytes of entry i; null outputs are not written.
    // An entry not in use, or whose mount point holds another device now,
    // reads 0, 0, 0.
    bool GetDrvCurrentCapacity(int i, int* total, int* free, int* used);
    // Percentage used, 0..100, rounded to the nearest (halves to even).
    static int GetDrvPctUsed(int free, int used);
    // Merges a fresh scan into this list (built empty) in the order of the
    // drive-name file, appending new mount points to that file.
    bool BuildDrvInfo(DrvInfo& live, const char* drvNamesFile);
    bool GetDrvDevNum(int i, uint64_t* devnum) const;
    bool GetDrvEntryUsedFlag(int i, bool* used) const;

    // Longest mount point the capacity files can carry: it names a profile
    // section and, with '/' replaced, a history file.
    static size_t maxMountPoint();

protected:
    bool GetInfo(int i, std::string* name, uint64_t* devnum, bool* used) const;
    void AddEntry(const std::string& mountPoint, uint64_t devnum);
    void AddNotUsedEntry(const std::string& mountPoint);
    bool UpdateInfo(int i, uint64_t devnum);
    static bool isFixedDisk(uint64_t devnum, const std::string& deviceName);
    static bool checkMedia(const std::string& deviceName);
    bool check_index(int i) const { return i >= 0 && i < GetNumOfDrvs(); }
    static void setCapacityVariables(int* total, int* free, int* used, int t, int f, int u);

private:
    void scan();

    std::vector<std::string> drv_names;
    // Mount point to its first entry: a scan looks up every mount line.
    std::unordered_map<std::string, int> drvIndex;
    std::vector<uint64_t> drv_devnum;
    std::vector<bool> drv_entry_in_use;
};

#endif
