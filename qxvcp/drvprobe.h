// The two questions the drive scan asks the kernel: the device number of a
// device node, and the device and block figures of a mount point. They sit
// behind one small seam because no test fixture can make a device node of a
// disk on an unprivileged machine.
//
// The shipped probe makes the real calls (stat of the device node below the
// root prefix, statfs and stat of the mount point) unless QX_ROOT is set and
// the fixture file "/var/qxserver/platform/vcpdrives" below it exists: then
// it answers from that file alone, parsed again whenever the file changed so
// that a demo or a test can change a drive's filling while the programs run
// (replace it by a rename, or change its size or time). With QX_ROOT empty,
// as in production, the file is never consulted. The file is used only when
// it is a regular file owned by the caller or by root and writable by nobody
// else. Its lines ("#" starts a comment):
//
//   /dev/sda1  8:1                      a device node: its major:minor
//   /data      8:1  4096 1000 250       a mount point: the device mounted
//                                       there, block size, blocks, free blocks
#ifndef QX_VCP_DRVPROBE_H
#define QX_VCP_DRVPROBE_H

#include <cstdint>
#include <string>

struct DrvFsSize {
    uint64_t blockSize;    // f_bsize
    uint64_t blocks;       // f_blocks
    uint64_t freeBlocks;   // f_bfree
};

class DrvProbe {
public:
    virtual ~DrvProbe();
    // st_rdev of the device node that /etc/mtab names; false when stat fails.
    virtual bool deviceNode(const std::string& devicePath, uint64_t* rdev) = 0;
    // st_dev and the statfs figures of a mount point; false when either call fails.
    virtual bool mountPoint(const std::string& mountPoint, uint64_t* dev, DrvFsSize* size) = 0;
};

// The probe in use: the one installed by setDrvProbe, else the shipped one.
DrvProbe& drvProbe();
// In-process tests install their own; nullptr restores the shipped probe.
void setDrvProbe(DrvProbe* probe);

// While one lives (a scan, which asks once per mount line), the shipped
// probe looks at the fixture file on the first question only; outside one
// it looks on every question.
class DrvProbeScan {
public:
    DrvProbeScan();
    ~DrvProbeScan();
    DrvProbeScan(const DrvProbeScan&) = delete;
    DrvProbeScan& operator=(const DrvProbeScan&) = delete;
};

// The fixture file of the shipped probe, below the root prefix.
std::string drvFixturePath();

#endif
