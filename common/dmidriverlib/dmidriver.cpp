#include "dmidriver.h"

#include "rootpath.h"
#include "qxpaths.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// "/dev/nvram" starts at CMOS byte 14, the first byte after the clock.
const int kNvramFirstByte = 14;
const int kNvramLastByte = 63;

}   // namespace

CQXDMIVirtualDriver::CQXDMIVirtualDriver() : m_hDriverHandle(nullptr), m_pSegmentPtr(nullptr), m_pQxpePtr(nullptr) {}

CQXDMIVirtualDriver::~CQXDMIVirtualDriver() = default;

CQXDMILinuxDriver::CQXDMILinuxDriver() : bDriverLoaded(0), hDevMem(-1), nLength(0) {}

CQXDMILinuxDriver::~CQXDMILinuxDriver()
{
    if (bDriverLoaded == 1)
        CloseDriver();
}

BOOL CQXDMILinuxDriver::InitDriver()
{
    return 1;
}

BOOL CQXDMILinuxDriver::LoadDriver()
{
    if (bDriverLoaded == 1)
        return 1;
    int fd;
    do
        fd = open(qxPath(kDevMem).c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return 0;
    hDevMem = fd;
    bDriverLoaded = 1;
    return 1;
}

void CQXDMILinuxDriver::CloseDriver()
{
    if (m_pSegmentPtr != nullptr)
        ReleasePtrOnSegment();
    if (hDevMem >= 0)
        close(hDevMem);
    // A later LoadDriver opens afresh; a stale descriptor number would be
    // some other file by then.
    hDevMem = -1;
    bDriverLoaded = 0;
}

void* CQXDMILinuxDriver::GetPtrOnSegment(uint16_t segment)
{
    uint16_t masked = segment & 0xF000;
    if (hDevMem == -1)
        return nullptr;
    if (m_pSegmentPtr != nullptr && ReleasePtrOnSegment() == 0)
        return nullptr;
    size_t length = masked < 0xF000 ? 0x20000 : 0x10000;
    off_t offset = static_cast<off_t>(masked) * 16;
    // A plain file standing in for the device (an image of the BIOS
    // segments) must cover the whole mapping: touching a page past its end
    // would kill the process instead of failing the call.
    struct stat st;
    if (fstat(hDevMem, &st) != 0)
        return nullptr;
    if (S_ISREG(st.st_mode) && st.st_size < offset + static_cast<off_t>(length))
        return nullptr;
    void* p = mmap(nullptr, length, PROT_READ, MAP_SHARED, hDevMem, offset);
    if (p == MAP_FAILED)
        return nullptr;
    m_pSegmentPtr = p;
    nLength = length;
    return p;
}

BOOL CQXDMILinuxDriver::ReleasePtrOnSegment()
{
    if (m_pSegmentPtr != nullptr)
        munmap(m_pSegmentPtr, nLength);
    m_pSegmentPtr = nullptr;
    nLength = 0;
    return 1;
}

BYTE CQXDMILinuxDriver::ReadCMOS(BYTE index)
{
    if (index < kNvramFirstByte || index > kNvramLastByte)
        return 0;
    // Reading needs no write access: the device is never opened for writing.
    int fd;
    do
        fd = open(qxPath(kDevNvram).c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return 0;
    BYTE value = 0;
    ssize_t n;
    do
        n = pread(fd, &value, 1, index - kNvramFirstByte);
    while (n < 0 && errno == EINTR);
    close(fd);
    return n == 1 ? value : 0;
}

CQXDMIDriver::CQXDMIDriver() : m_pDMIDriver(new (std::nothrow) CQXDMILinuxDriver) {}

CQXDMIDriver::~CQXDMIDriver()
{
    delete m_pDMIDriver;
    m_pDMIDriver = nullptr;
}

BOOL CQXDMIDriver::InitDriver()
{
    return m_pDMIDriver != nullptr ? m_pDMIDriver->InitDriver() : 0;
}

BOOL CQXDMIDriver::LoadDriver()
{
    return m_pDMIDriver != nullptr ? m_pDMIDriver->LoadDriver() : 0;
}

void CQXDMIDriver::CloseDriver()
{
    if (m_pDMIDriver != nullptr)
        m_pDMIDriver->CloseDriver();
}

void* CQXDMIDriver::GetPtrOnSegment(uint16_t segment)
{
    return m_pDMIDriver != nullptr ? m_pDMIDriver->GetPtrOnSegment(segment) : nullptr;
}

BOOL CQXDMIDriver::ReleasePtrOnSegment()
{
    return m_pDMIDriver != nullptr ? m_pDMIDriver->ReleasePtrOnSegment() : 0;
}

BYTE CQXDMIDriver::ReadCMOS(BYTE index)
{
    return m_pDMIDriver != nullptr ? m_pDMIDriver->ReadCMOS(index) : 0xFF;
}
