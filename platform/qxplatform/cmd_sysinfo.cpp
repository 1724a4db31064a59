// qxplatform sysinfo: what the system information library answers beside
// the BIOS's own tables, and which of its calls fail.
#include "command.h"

#include "qxsysapi.h"
#include "qxsysapisim.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace {

void sysinfoUsage(FILE* out)
{
    fprintf(out, "usage: qxplatform sysinfo show\n"
                 "       qxplatform sysinfo set KEY VALUE\n"
                 "       qxplatform sysinfo unset KEY\n"
                 "       qxplatform sysinfo fail CALL KIND|none\n"
                 "       qxplatform sysinfo fail none\n"
                 "A value set here is what the library answers; an unset text is taken\n"
                 "from SMBIOS where it has one, else the call throws SYSAPI_DmiBiosNotFound.\n"
                 "keys:\n");
    for (const qxsysapisim::Key& k : qxsysapisim::keys())
        fprintf(out, "  %-24s %s\n", k.name, k.what);
    fprintf(out, "fail makes CALL (a library function without \"SYSAPI_\", or GetDMIString)\n"
                 "  throw KIND: index, dmi, sdr20, sdr21 (the library's exceptions) or other.\n");
}

int usageError(const char* what)
{
    return platformUsageError("sysinfo", sysinfoUsage, what);
}

// Prints one answer of the library, or what it threw.
template <typename Call>
void showOne(const char* name, Call call)
{
    // The name goes out without a newline; either the call or one of the handlers below finishes
    // the line.
    printf("%-36s ", name);
    try {
        // The calls passed in fetch their values as arguments of printf. An exception therefore
        // leaves before printf has run, and the line holds either the answer or the exception, not
        // a mixture.
        call();
    } catch (const SYSAPI_IndexOutOfRange&) {
        printf("throws SYSAPI_IndexOutOfRange\n");
    } catch (const SYSAPI_DmiBiosNotFound&) {
        printf("throws SYSAPI_DmiBiosNotFound\n");
    } catch (const SYSAPI_SDR20hNotFound&) {
        printf("throws SYSAPI_SDR20hNotFound\n");
    } catch (const SYSAPI_SDR21hNotFound&) {
        printf("throws SYSAPI_SDR21hNotFound\n");
    } catch (const std::exception& e) {
        // Handlers are tried in order, so the library's own types stand ahead of this general one,
        // which can name an exception merely through what().
        printf("throws %s\n", e.what());
    }
}

// #f prints the very name that is called, so the two cannot drift apart. The call sits inside the
// lambda so that it runs within showOne's try block, and the quotes make an empty text visible.
#define SHOW_TEXT(f) showOne(#f, [] { printf("\"%s\"\n", static_cast<const char*>(f())); })
// The cast to long long lets one format serve whatever integer type the function returns.
#define SHOW_NUMBER(f) showOne(#f, [] { printf("%lld\n", static_cast<long long>(f())); })

// Prints the total, then one row for each index from 1 to n; the library's indexes are used from
// 1, not 0. total and row are plain function pointers, so the lambdas given as row capture nothing
// and hand their index on to an inner lambda.
void showIndexed(const char* name, int (*total)(), void (*row)(int))
{
    // Stays 0 when total() throws, so a failed count is followed by no rows.
    int n = 0;
    showOne(name, [&] {
        n = total();
        printf("%d\n", n);
    });
    for (int i = 1; i <= n; ++i)
        row(i);
}

int sysinfoShow()
{
    qxsysapisim::State s;
    int err = qxsysapisim::load(s);
    if (err != 0) {
        fprintf(stderr, "qxplatform sysinfo: cannot read %s: %s\n", qxsysapisim::stateFile().c_str(), strerror(err));
        return QXPLATFORM_FAILED;
    }
    SHOW_TEXT(SYSAPI_GetSystemBIOSVersion);
    SHOW_TEXT(SYSAPI_GetSCSIBIOSVersion);
    SHOW_TEXT(SYSAPI_GetVideoBIOSVersion);
    SHOW_TEXT(SYSAPI_GetSystemName);
    SHOW_TEXT(SYSAPI_GetOperatingSystemName);
    SHOW_TEXT(SYSAPI_GetOperatingSystemVersion);
    SHOW_TEXT(SYSAPI_GetKeyboardType);
    SHOW_NUMBER(SYSAPI_GetSystemSPU);
    SHOW_NUMBER(SYSAPI_GetMouseInterface);
    SHOW_NUMBER(SYSAPI_GetVideoType);
    SHOW_NUMBER(SYSAPI_GetBootDiskPriority);
    SHOW_NUMBER(SYSAPI_IsPowerOnPasswordEnabled);
    SHOW_NUMBER(SYSAPI_IsTarvaneModeEnabled);
    SHOW_NUMBER(SYSAPI_IsKeyboardLockPasswordEnabled);
    SHOW_NUMBER(SYSAPI_IsVideoBlankModeEnabled);
    SHOW_NUMBER(SYSAPI_IsWriteToFloppyEnabled);
    SHOW_NUMBER(SYSAPI_IsKeyboardMouseInactivityEnabled);
    showIndexed("SYSAPI_GetProcessorIndexTotal", SYSAPI_GetProcessorIndexTotal, [](int i) {
        showOne("  processor", [i] {
            printf("%d: \"%s\" %d MHz\n", i, static_cast<const char*>(SYSAPI_GetProcessorVersionInformation(i)),
                   SYSAPI_GetProcessorCurrentSpeed(i));
        });
    });
    showIndexed("SYSAPI_GetSlotIndexTotal", SYSAPI_GetSlotIndexTotal, [](int i) {
        showOne("  slot",
                [i] { printf("%d: type bits 0x%04llx\n", i, static_cast<long long>(SYSAPI_GetSlotType(i) & 0xFFFF)); });
    });
    showIndexed("SYSAPI_GetSerialPortIndexTotal", SYSAPI_GetSerialPortIndexTotal, [](int i) {
        showOne("  serial port", [i] {
            printf("%d: io 0x%llx irq %d\n", i, static_cast<long long>(SYSAPI_GetSerialPortBaseIOAddress(i) & 0xFFFF),
                   SYSAPI_GetSerialPortIRQ(i));
        });
    });
    showIndexed("SYSAPI_GetParallelPortIndexTotal", SYSAPI_GetParallelPortIndexTotal, [](int i) {
        showOne("  parallel port", [i] {
            printf("%d: io 0x%llx irq %d\n", i, static_cast<long long>(SYSAPI_GetParallelPortBaseIOAddress(i) & 0xFFFF),
                   SYSAPI_GetParallelPortIRQ(i));
        });
    });
    showIndexed("SYSAPI_GetMemoryDeviceIndexTotal", SYSAPI_GetMemoryDeviceIndexTotal, [](int i) {
        showOne("  memory device", [i] {
            printf("%d: %d MiB type %d speed %d\n", i, SYSAPI_GetMemoryDeviceSize(i), SYSAPI_GetMemoryDeviceType(i),
                   SYSAPI_GetMemoryDeviceSpeed(i));
        });
    });
    showIndexed("SYSAPI_GetFloppyDriveIndexTotal", SYSAPI_GetFloppyDriveIndexTotal, [](int i) {
        showOne("  floppy drive", [i] { printf("%d: type %d\n", i, SYSAPI_GetFloppyDriveType(i)); });
    });
    for (const auto& f : s.failures)
        printf("fail %s %s\n", f.first.c_str(), f.second.c_str());
    return QXPLATFORM_OK;
}

// The comparison is exact and case-sensitive, against names without the "SYSAPI_" prefix as the
// usage text says.
bool knownCall(const std::string& name)
{
    for (const std::string& c : qxsysapisim::calls())
        if (c == name)
            return true;
    return false;
}

// "none" is not looked up here; runSysinfo handles it first, as the request to remove a failure.
bool knownKind(const std::string& name)
{
    for (const std::string& k : qxsysapisim::failureKinds())
        if (k == name)
            return true;
    return false;
}

// set, unset and fail share one path: load the state, change it in memory, store it at the end.
// Every usage error returns before the store, so a refused call leaves the stored state as it was.
int runSysinfo(int argc, char** argv)
{
    if (argc < 2)
        return usageError("missing verb");
    const char* verb = argv[1];
    if (strcmp(verb, "show") == 0) {
        if (argc != 2)
            return usageError("show takes no arguments");
        return sysinfoShow();
    }
    qxsysapisim::State s;
    int err = qxsysapisim::load(s);
    if (err != 0) {
        fprintf(stderr, "qxplatform sysinfo: cannot read %s: %s\n", qxsysapisim::stateFile().c_str(), strerror(err));
        return QXPLATFORM_FAILED;
    }
    if (strcmp(verb, "set") == 0) {
        if (argc != 4)
            return usageError("set takes KEY VALUE");
        // The key has to be found before its value can be judged, because validValue works on the
        // key's own description.
        const qxsysapisim::Key* k = qxsysapisim::findKey(argv[2]);
        if (k == nullptr)
            return usageError("unknown key");
        if (!qxsysapisim::validValue(*k, argv[3]))
            return usageError("value not valid for this key");
        // Replaces a value set earlier for the same key.
        s.values[k->name] = argv[3];
    } else if (strcmp(verb, "unset") == 0) {
        if (argc != 3)
            return usageError("unset takes KEY");
        // A misspelt key is refused, but unsetting a known key that has no value is accepted:
        // erase then finds nothing and the state is stored unchanged.
        if (qxsysapisim::findKey(argv[2]) == nullptr)
            return usageError("unknown key");
        s.values.erase(argv[2]);
    } else if (strcmp(verb, "fail") == 0) {
        // Three words, "fail none", drop the failures of all calls at once; "fail CALL none"
        // further down drops that of a single call.
        if (argc == 3 && strcmp(argv[2], "none") == 0) {
            s.failures.clear();
        } else {
            if (argc != 4)
                return usageError("fail takes CALL KIND|none, or none");
            if (!knownCall(argv[2]))
                return usageError("unknown call");
            // Tested before knownKind, so that "none" erases the entry instead of being stored as
            // a kind.
            if (strcmp(argv[3], "none") == 0)
                s.failures.erase(argv[2]);
            else if (knownKind(argv[3]))
                s.failures[argv[2]] = argv[3];
            else
                return usageError("KIND is index, dmi, sdr20, sdr21, other or none");
        }
    } else {
        return usageError("unknown verb");
    }
    err = qxsysapisim::store(s);
    if (err != 0) {
        fprintf(stderr, "qxplatform sysinfo: cannot write %s: %s\n", qxsysapisim::stateFile().c_str(), strerror(err));
        return QXPLATFORM_FAILED;
    }
    printf("system information state written\n");
    return QXPLATFORM_OK;
}

}   // namespace

QXPLATFORM_COMMAND(sysinfo, "sysinfo", "system information: show, set, unset, fail", runSysinfo, sysinfoUsage);
