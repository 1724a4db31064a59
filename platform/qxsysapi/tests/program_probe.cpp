// A program built as the suite builds its programs (C++ runtime linked
// in statically) against libqxsysapi.so.1: the library's exceptions reach
// it and are caught by type, texts cross as CString, and the library reads
// the BIOS through the DMI driver layer of this program. Exit status 0
// when all of that holds.
#include "qxsysapi.h"
#include "smbiosimage.h"

#include "qxtest.h"

#include <cstdio>
#include <string>

int main()
{
    qxtest::FixtureRoot root;
    std::string table, error;
    uint32_t count = 0;
    if (!qxsmbiosimage::tableFromDescription("bios version=\"7.1 \"\nmemory size=64 type=3\n", table, count, error))
        return 3;
    root.write("/dev/mem", qxsmbiosimage::image(table, count, qxsmbiosimage::Layout()));
    int failures = 0;
    CString version;
    version = SYSAPI_GetSystemBIOSVersion();
    if (!(version == "7.1 ") || version.GetLength() != 4) {
        fprintf(stderr, "system BIOS version \"%s\"\n", static_cast<const char*>(version));
        ++failures;
    }
    try {
        SYSAPI_GetSCSIBIOSVersion();
        fprintf(stderr, "no SCSI BIOS version, yet no exception\n");
        ++failures;
    } catch (const SYSAPI_DmiBiosNotFound&) {
    } catch (...) {
        fprintf(stderr, "SCSI BIOS version: an exception of another type\n");
        ++failures;
    }
    try {
        SYSAPI_GetMemoryDeviceSize(2);
        ++failures;
    } catch (const SYSAPI_IndexOutOfRange&) {
    }
    if (SYSAPI_GetMemoryDeviceSize(1) != 64)
        ++failures;
    return failures == 0 ? 0 : 1;
}
