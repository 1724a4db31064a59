// qxplatform smbios: the BIOS image the system information library reads
// as "/dev/mem" below the root prefix.
#include "command.h"

#include "rootpath.h"
#include "safefile.h"
#include "smbiosimage.h"
#include "qxpaths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void smbiosUsage(FILE* out)
{
    fprintf(out, "usage: qxplatform smbios write DESCRIPTION [--entry 32|64|dmi] [--at ADDRESS]\n"
                 "                              [--count N] [--length N]\n"
                 "       qxplatform smbios remove\n"
                 "write lays the SMBIOS table that DESCRIPTION describes into an image of\n"
                 "  the first MiB of physical memory, the entry point in segment F000 and\n"
                 "  the table at ADDRESS (default 0xE0000); --count and --length claim\n"
                 "  another structure count or table length than the true ones.\n"
                 "  DESCRIPTION has one structure a line: a kind and KEY=VALUE fields:\n"
                 "    bios vendor= version= date=\n"
                 "    system manufacturer= product= version= serial=\n"
                 "    processor socket= version= speed= [max=] [populated=0|1]\n"
                 "    module socket= size=MiB speed=ns\n"
                 "    memory locator= bank= size=MiB kib=KiB type=CODE speed=MT/s\n"
                 "    port name= type=serial|parallel|CODE\n"
                 "    slot name= type=isa|eisa|pci|agp|pcie|CODE\n"
                 "The image is written only below a root prefix, never over a device.\n");
}

int usageError(const char* what)
{
    return platformUsageError("smbios", smbiosUsage, what);
}

// Base 0 makes strtoll take decimal, 0x hexadecimal and leading-zero octal, so "0xE0000" and
// "917504" give the same address. Both bounds belong to the range, and out keeps its old value
// when the text is refused.
bool parseNumber(const char* text, long long low, long long high, long long& out)
{
    char* end = nullptr;
    errno = 0;
    long long v = strtoll(text, &end, 0);
    // strtoll reports no error for empty text, hence the test of the first character. Overflow
    // shows in errno, which is why it is cleared beforehand, and trailing text such as the "k" of
    // "64k" shows at end.
    if (*text == '\0' || errno != 0 || *end != '\0' || v < low || v > high)
        return false;
    out = v;
    return true;
}

// The image stands where the machine's memory device is: only a plain
// file below a root prefix may be replaced.
bool imagePathUsable(std::string& path)
{
    // path is filled in even when the answer is false; callers use it after true, and then as the
    // path to write or unlink.
    path = qxPath(kDevMem);
    // An unchanged name would mean the real device of the machine, so write and remove both stop
    // here.
    if (path == kDevMem) {
        fprintf(stderr, "qxplatform smbios: no root prefix; the machine's %s is left alone\n", kDevMem);
        return false;
    }
    struct stat st;
    // lstat does not follow a symbolic link, so a link is refused as such, even when it points to
    // a plain file. A path that does not exist yet makes lstat fail and is accepted, as the first
    // write needs.
    if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        fprintf(stderr, "qxplatform smbios: %s is not a plain file; left alone\n", path.c_str());
        return false;
    }
    return true;
}

// Makes the directories above the last component, from the top down: for "/r/dev/mem" first "/r",
// then "/r/dev". Returns 0 or the errno of the mkdir that failed. The scan starts at 1 so that the
// leading slash does not yield an empty name.
int makeParents(const std::string& path)
{
    for (size_t pos = 1; pos < path.size(); ++pos) {
        if (path[pos] != '/')
            continue;
        if (mkdir(path.substr(0, pos).c_str(), 0755) != 0 && errno != EEXIST)
            return errno;
    }
    return 0;
}

int smbiosWrite(int argc, char** argv)
{
    if (argc < 3)
        return usageError("write takes a DESCRIPTION file");
    qxsmbiosimage::Layout layout;
    for (int i = 3; i < argc; i += 2) {
        if (i + 1 >= argc)
            return usageError("option without its value");
        const char* opt = argv[i];
        const char* value = argv[i + 1];
        long long v = 0;
        if (strcmp(opt, "--entry") == 0) {
            if (strcmp(value, "32") == 0)
                layout.entry = qxsmbiosimage::ENTRY_32;
            else if (strcmp(value, "64") == 0)
                layout.entry = qxsmbiosimage::ENTRY_64;
            else if (strcmp(value, "dmi") == 0)
                layout.entry = qxsmbiosimage::ENTRY_LEGACY;
            else
                return usageError("--entry is 32, 64 or dmi");
        } else if (strcmp(opt, "--at") == 0 && parseNumber(value, 0, 0xFFFFF, v)) {
            layout.tableAddress = static_cast<uint32_t>(v);
        } else if (strcmp(opt, "--count") == 0 && parseNumber(value, 0, 0xFFFF, v)) {
            layout.count = v;
        } else if (strcmp(opt, "--length") == 0 && parseNumber(value, 0, 0xFFFF, v)) {
            layout.length = v;
        } else {
            return usageError("unknown option or bad value");
        }
    }
    std::string description;
    int err = readWholeFile(argv[2], description);
    if (err != 0) {
        fprintf(stderr, "qxplatform smbios: cannot read %s: %s\n", argv[2], strerror(err));
        return QXPLATFORM_FAILED;
    }
    std::string table, error;
    uint32_t count = 0;
    if (!qxsmbiosimage::tableFromDescription(description, table, count, error)) {
        fprintf(stderr, "qxplatform smbios: %s: %s\n", argv[2], error.c_str());
        return QXPLATFORM_FAILED;
    }
    std::string mem = qxsmbiosimage::image(table, count, layout);
    if (mem.empty()) {
        fprintf(stderr, "qxplatform smbios: the table does not fit at 0x%X beside the entry point\n",
                layout.tableAddress);
        return QXPLATFORM_FAILED;
    }
    std::string path;
    if (!imagePathUsable(path))
        return QXPLATFORM_FAILED;
    err = makeParents(path);
    if (err == 0)
        err = safeRewrite(path, mem, 0644);
    if (err != 0) {
        fprintf(stderr, "qxplatform smbios: cannot write %s: %s\n", path.c_str(), strerror(err));
        return QXPLATFORM_FAILED;
    }
    printf("BIOS image written: %u structures, table of %zu bytes at 0x%X\n", count, table.size(), layout.tableAddress);
    return QXPLATFORM_OK;
}

int runSmbios(int argc, char** argv)
{
    if (argc < 2)
        return usageError("missing verb");
    if (strcmp(argv[1], "write") == 0)
        return smbiosWrite(argc, argv);
    if (strcmp(argv[1], "remove") == 0) {
        if (argc != 2)
            return usageError("remove takes no arguments");
        std::string path;
        if (!imagePathUsable(path))
            return QXPLATFORM_FAILED;
        // A missing image counts as removed, so remove can be repeated without failing.
        if (unlink(path.c_str()) != 0 && errno != ENOENT) {
            fprintf(stderr, "qxplatform smbios: cannot remove %s: %s\n", path.c_str(), strerror(errno));
            return QXPLATFORM_FAILED;
        }
        printf("BIOS image removed\n");
        return QXPLATFORM_OK;
    }
    return usageError("unknown verb");
}

}   // namespace

QXPLATFORM_COMMAND(smbios, "smbios", "BIOS image with an SMBIOS table: write, remove", runSmbios, smbiosUsage);
