// The DMI driver layer: how the system information library reaches the BIOS
// on Linux. It maps real-mode BIOS segments of physical memory read-only
// through "/dev/mem" and reads CMOS bytes through "/dev/nvram" (both below
// the root prefix). The DIMM agent carries this layer and exports it by
// name; the library only declares it.
#ifndef QX_DMIDRIVER_H
#define QX_DMIDRIVER_H

#include <cstddef>
#include <cstdint>

#define QX_DMI_EXPORT __attribute__((visibility("default")))

typedef int BOOL;
typedef unsigned char BYTE;
typedef void* HANDLE;

class QX_DMI_EXPORT CQXDMIVirtualDriver {
public:
    CQXDMIVirtualDriver();
    virtual ~CQXDMIVirtualDriver();
    CQXDMIVirtualDriver(const CQXDMIVirtualDriver&) = delete;
    CQXDMIVirtualDriver& operator=(const CQXDMIVirtualDriver&) = delete;

    virtual BOOL InitDriver() = 0;
    virtual BOOL LoadDriver() = 0;
    virtual void CloseDriver() = 0;
    virtual void* GetPtrOnSegment(uint16_t segment) = 0;
    virtual BOOL ReleasePtrOnSegment() = 0;
    virtual BYTE ReadCMOS(BYTE index) = 0;

protected:
    HANDLE m_hDriverHandle;
    void* m_pSegmentPtr;   // the current mapping, null when none
    void* m_pQxpePtr;
};

class QX_DMI_EXPORT CQXDMILinuxDriver : public CQXDMIVirtualDriver {
public:
    CQXDMILinuxDriver();
    ~CQXDMILinuxDriver() override;

    BOOL InitDriver() override;
    BOOL LoadDriver() override;
    void CloseDriver() override;
    // Maps the 64 KiB (segment 0xF000) or 128 KiB (below) from the
    // segment's physical address; only the top four bits of the segment
    // count. A second mapping replaces the first. Null on failure.
    void* GetPtrOnSegment(uint16_t segment) override;
    BOOL ReleasePtrOnSegment() override;
    // CMOS bytes 14 to 63; 0 for any other index or when the read fails.
    BYTE ReadCMOS(BYTE index) override;

    // Length of the current mapping (0 when none).
    size_t mappedLength() const { return nLength; }

private:
    BOOL bDriverLoaded;
    int hDevMem;   // -1 when closed
    size_t nLength;
};

// The facade the library uses; without a driver every call answers 0
// (null, nothing) and ReadCMOS 0xFF.
class QX_DMI_EXPORT CQXDMIDriver {
public:
    CQXDMIDriver();
    ~CQXDMIDriver();
    CQXDMIDriver(const CQXDMIDriver&) = delete;
    CQXDMIDriver& operator=(const CQXDMIDriver&) = delete;

    BOOL InitDriver();
    BOOL LoadDriver();
    void CloseDriver();
    void* GetPtrOnSegment(uint16_t segment);
    BOOL ReleasePtrOnSegment();
    BYTE ReadCMOS(BYTE index);

private:
    CQXDMIVirtualDriver* m_pDMIDriver;
};

#endif
