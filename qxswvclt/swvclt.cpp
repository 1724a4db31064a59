/*
 * Collects the BIOS versions and the firmware versions of the IPMI controllers, records in the
 * revision history what changed since the last run, and then replaces the inventory file.
 * collectorMain runs these steps in that order, and the order matters: the old inventory file is
 * the only thing a change can be measured against, so it must be compared before it is
 * overwritten. The steps share the global row table, which collection fills and the other two
 * read. The controllers are reached through a library loaded at run time, whose entry points are
 * usable only between LoadDLLs and UnLoadDlls.
 */
#include "swvclt.h"

#include "fileio.h"
#include "daemonkit.h"
#include "foreground.h"
#include "log.h"
#include "qxpaths.h"
#include "rootpath.h"
#include "safefile.h"
#include "swvapi.h"
#include "swvfiles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <map>
#include <memory>
#include <syslog.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Only the first nFWCount rows are valid; CollectBIOSFirmwareInfo starts again from zero rows.
BIOSFirmware FWArray[kMaxFirmware];
int nFWCount = 0;

namespace {

const char IPMI_LIBRARY[] = "libqxipmapi.so.1";

void* library = nullptr;
// The four entry points are either all set or all null once LoadDLLs has returned.
RegisterWithAPI_t pRegisterWithAPI = nullptr;
UnRegisterWithAPI_t pUnRegisterWithAPI = nullptr;
CreateIPMController_t pCreateIPMController = nullptr;
DestroyIPMController_t pDestroyIPMController = nullptr;

// Drops the carriage returns that a file with DOS line ends leaves in its values; they would
// otherwise end up in the inventory and history lines.
std::string withoutCR(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != '\r')
            out += c;
    return out;
}

// A full table refuses the row and logs its name. Names and versions longer than their field are
// cut.
bool addRow(const char* name, int type, const std::string& version)
{
    if (nFWCount >= kMaxFirmware) {
        log(LOG_WARNING, "BIOS and firmware inventory: more than %d rows, \"%s\" left out", kMaxFirmware, name);
        return false;
    }
    BIOSFirmware& row = FWArray[nFWCount++];
    memset(&row, 0, sizeof row);
    snprintf(row.szName, sizeof row.szName, "%s", name);
    row.nType = type;
    snprintf(row.szVersion, sizeof row.szVersion, "%s", version.c_str());
    return true;
}

// One BIOS version query: its text, or false.
bool biosVersion(char* (*query)(char*, int), std::string* version)
{
    // Taken from malloc because it is released with free: the buffer itself when the query answers
    // null, the returned pointer otherwise, after its text has been copied.
    char* buffer = static_cast<char*>(malloc(60));
    if (buffer == nullptr)
        return false;
    char* text = query(buffer, 60);
    if (text == nullptr) {
        free(buffer);
        return false;
    }
    *version = text;
    free(text);
    return true;
}

// The size includes the terminating null, so at most size - 1 characters come back; a missing key
// gives an empty string.
std::string pollingText(const char* section, const std::string& key, int size)
{
    std::vector<char> value(static_cast<size_t>(size), '\0');
    GetPrivateProfileString(section, key.c_str(), "", value.data(), size, qxPath(kSwaPollingFile).c_str());
    return value.data();
}

int pollingInt(const char* section, const std::string& key, int def)
{
    return GetPrivateProfileInt(section, key.c_str(), def, qxPath(kSwaPollingFile).c_str());
}

// Uses one controller object for all the controllers and points it at each address in turn. The
// keys are numbered from 1: addr1 and name1 up to Count.
void queryControllers()
{
    int count = pollingInt("firmware", "Count", 0);
    if (count < 1)
        return;
    // A missing addr1 gives -1, which the mask turns into 0xFF.
    CIPMControllerExport* controller =
        pCreateIPMController(static_cast<uint8_t>(pollingInt("firmware", "addr1", -1) & 0xFF), 0, 0, 0);
    if (controller == nullptr) {
        log(LOG_WARNING, "BIOS and firmware inventory: no IPMI controller object: controllers left out");
        return;
    }
    for (int i = 1; i <= count; ++i) {
        // Stops before asking controllers whose answer could not be kept, and logs the whole range
        // once instead of one line for each.
        if (nFWCount >= kMaxFirmware) {
            log(LOG_WARNING, "BIOS and firmware inventory: room for %d rows, controllers %d to %d left out",
                kMaxFirmware, i, count);
            break;
        }
        const std::string n = std::to_string(i);
        uint8_t address = static_cast<uint8_t>(pollingInt("firmware", "addr" + n, 0) & 0xFF);
        // An error concerns one controller only: it is logged, and the loop goes on to the next.
        // The exception arrives as a pointer, so the handler has to delete it.
        try {
            controller->SetIPMBAddress(address);
            GlobGetDeviceIdResponse response;
            // Fields that the call leaves alone read as 0, and a bVersion of 0 gives an empty
            // version instead of stray bytes.
            memset(&response, 0, sizeof response);
            controller->GetDeviceId(&response);
            std::string version = firmwareVersion(response);
            std::string name = withoutCR(pollingText("firmware", "name" + n, 100));
            // The name is what the next run finds the row by, so a controller without one is left
            // out.
            if (!name.empty())
                addRow(name.c_str(), FW_TYPE_CONTROLLER, withoutCR(version));
        } catch (CIPMExceptionExport* e) {
            log(LOG_WARNING, "BIOS and firmware inventory: controller %d (0x%02X): error %u: %s", i, address,
                e->GetErrorCode(), e->GetErrorMessage());
            delete e;
        }
    }
    pDestroyIPMController(controller);
}

// The version field of an inventory value of the given name and type, or
// false when the value is not of that row.
bool versionOf(const std::string& value, const BIOSFirmware& row, std::string* version)
{
    // For a BMC row of type 0 the head is "BMC,0,", and the value "BMC,0,B.02.15,BMC" gives
    // B.02.15. The comma after the type keeps type 1 from matching type 10.
    const std::string head = std::string(row.szName) + "," + std::to_string(row.nType) + ",";
    if (value.compare(0, head.size(), head) != 0)
        return false;
    size_t end = value.find(',', head.size());
    *version = value.substr(head.size(), end == std::string::npos ? std::string::npos : end - head.size());
    return true;
}

}   // namespace

// Revision 1, first byte 2 and second byte 0x15 give "B.02.15": the letter counts up from A, and
// the second byte holds two decimal digits, one in each half. The mask 0x7F drops the top bit of
// the first byte, which in IPMI is a status flag and not part of the number. A response with
// bVersion below 9 gives an empty string.
std::string firmwareVersion(const GlobGetDeviceIdResponse& r)
{
    if (r.bVersion < 9)
        return std::string();
    char text[32];
    snprintf(text, sizeof text, "%c.%.2d.%.1d%.1d", 'A' + (r.v10.deviceRevision & 0x0F), r.v10.firmwareRev1 & 0x7F,
             r.v10.firmwareRev2 >> 4, r.v10.firmwareRev2 & 0x0F);
    return text;
}

std::string getFirmwareDescription(int type, const char* name)
{
    switch (type) {
    case FW_TYPE_SYSTEM_BIOS:
        return "System BIOS";
    case FW_TYPE_VIDEO_BIOS:
        return "Video BIOS";
    case FW_TYPE_SCSI_BIOS:
        return "SCSI BIOS";
    default:
        return name;
    }
}

// updateRevisionHistory reads a value back into 256 bytes, hence the limit of 255 characters. The
// description stands last, so it is the first to be cut.
std::string inventoryValue(const BIOSFirmware& row)
{
    std::string value = std::string(row.szName) + "," + std::to_string(row.nType) + "," + row.szVersion + "," +
                        getFirmwareDescription(row.nType, row.szName);
    return value.substr(0, 255);
}

// Leaves nothing half loaded: if one entry point is missing, the library is closed again and all
// the pointers are cleared.
bool LoadDLLs()
{
    library = dlopen(IPMI_LIBRARY, RTLD_LAZY);
    if (library == nullptr) {
        log(LOG_WARNING, "BIOS and firmware inventory: cannot load %s: %s", IPMI_LIBRARY, dlerror());
        return false;
    }
    pRegisterWithAPI = reinterpret_cast<RegisterWithAPI_t>(dlsym(library, "RegisterWithAPI"));
    pUnRegisterWithAPI = reinterpret_cast<UnRegisterWithAPI_t>(dlsym(library, "UnRegisterWithAPI"));
    pCreateIPMController = reinterpret_cast<CreateIPMController_t>(dlsym(library, "CreateIPMController"));
    pDestroyIPMController = reinterpret_cast<DestroyIPMController_t>(dlsym(library, "DestroyIPMController"));
    if (!pRegisterWithAPI || !pUnRegisterWithAPI || !pCreateIPMController || !pDestroyIPMController) {
        log(LOG_WARNING, "BIOS and firmware inventory: %s lacks an entry point", IPMI_LIBRARY);
        UnLoadDlls();
        return false;
    }
    return true;
}

// May be called when nothing is loaded, and more than once, because the handle is checked and then
// cleared.
void UnLoadDlls()
{
    if (library != nullptr)
        dlclose(library);
    library = nullptr;
    pRegisterWithAPI = nullptr;
    pUnRegisterWithAPI = nullptr;
    pCreateIPMController = nullptr;
    pDestroyIPMController = nullptr;
}

// Returns false without the IPMI library or a system BIOS version, and the caller then keeps the
// old inventory. A missing SCSI or video BIOS only leaves out its row, and so moves up the rows
// after it.
bool CollectBIOSFirmwareInfo()
{
    nFWCount = 0;
    if (!LoadDLLs())
        return false;
    std::string version;
    if (!biosVersion(DLL_GetSystemBIOSVersion, &version)) {
        log(LOG_WARNING, "BIOS and firmware inventory: no system BIOS version");
        UnLoadDlls();
        return false;
    }
    addRow("System BIOS", FW_TYPE_SYSTEM_BIOS, version);
    if (biosVersion(DLL_GetSCSIBIOSVersion, &version))
        addRow("SCSI BIOS", FW_TYPE_SCSI_BIOS, version);
    if (biosVersion(DLL_GetVideoBIOSVersion, &version))
        addRow("Video BIOS", FW_TYPE_VIDEO_BIOS, version);
    pRegisterWithAPI();
    queryControllers();
    // Has to come before UnLoadDlls, which clears this pointer and closes the library behind it.
    pUnRegisterWithAPI();
    UnLoadDlls();
    return true;
}

// Expects the caller to hold the SwaLock. Compares the collected rows with the inventory file of
// the last run and adds one record for each version that differs.
bool updateRevisionHistory(time_t now)
{
    const std::string path = qxPath(kSwaBiosFile);
    const int oldCount = GetPrivateProfileInt("BIOSInfo", "Count", 0, path.c_str());
    std::vector<std::string> old;
    for (int i = 0; i < oldCount; ++i) {
        char value[256] = {0};
        GetPrivateProfileString("BIOSInfo", std::to_string(i).c_str(), "", value, sizeof value, path.c_str());
        old.push_back(value);
    }
    // Taken once, so that all the records of a run carry the same date.
    const std::string changeDate = historyDateLong(now);
    std::vector<std::string> records;
    std::vector<int> changed;
    for (int i = 0; i < nFWCount; ++i) {
        BIOSFirmware& row = FWArray[i];
        row.nUpdated = 0;
        // The same row of the last run, by name and type: a row that appeared
        // or vanished above it moves it, and is no change of its own.
        std::string before;
        bool found = false;
        for (const std::string& value : old)
            if ((found = versionOf(value, row, &before)))
                break;
        // A row the last run did not have is not a change: there is no earlier version to compare
        // it with.
        if (!found || before == row.szVersion)
            continue;
        // For a BMC that moved to B.02.16 the record is "BMC,,,4,0,B.02.16," followed by the date
        // and ",4"; the two empty fields are the size and file date that a driver's record has.
        records.push_back(std::string(row.szName) + ",,,4," + std::to_string(row.nType) + "," + row.szVersion + "," +
                          changeDate + ",4");
        changed.push_back(i);
    }
    if (!appendHistoryChangesLocked(records))
        return false;
    // Rows are marked only after the history has taken the records, so a failed append leaves
    // every nUpdated at 0.
    for (int i : changed)
        FWArray[i].nUpdated = 1;
    return true;
}

// Builds the whole text first and replaces the file in one call. Rows are numbered from 0, as
// updateRevisionHistory reads them back.
bool writeInventory()
{
    std::string text = "[BIOSInfo]\nCount=" + std::to_string(nFWCount) + "\n";
    for (int i = 0; i < nFWCount; ++i)
        text += std::to_string(i) + "=" + inventoryValue(FWArray[i]) + "\n";
    int err = safeRewrite(qxPath(kSwaBiosFile), text);
    if (err != 0) {
        log(LOG_WARNING, "BIOS and firmware inventory: cannot write %s (errno=%d)", kSwaBiosFile, err);
        return false;
    }
    return true;
}

int collectorMain()
{
    openlog("qxswvclt", 0, LOG_DAEMON);
    // The parent returns 0 at once, so only a foreground run reports through its exit status
    // whether the collection worked.
    if (!qxForeground()) {
        pid_t child = fork();
        if (child < 0) {
            log(LOG_WARNING, "qxswvclt: cannot fork (errno=%d)", errno);
            return 1;
        }
        if (child > 0)
            return 0;
    }
    // Two collections at once would record one firmware change twice.
    if (!qxClaimInstance("qxswvclt", kSwvCollectorLock))
        return 1;
    if (!CollectBIOSFirmwareInfo()) {
        log(LOG_WARNING, "qxswvclt: collection failed, inventory left as it was");
        return 1;
    }
    // The inventory moves only once its changes are in the history: a run
    // that cannot record them leaves both as they were, and the next run
    // finds the same changes again. The lock orders the whole step against
    // the other writers of the history.
    std::unique_ptr<SwaLock> lock;
    // Without an earlier inventory there is nothing to compare, so a first run takes no lock and
    // records nothing.
    if (access(qxPath(kSwaBiosFile).c_str(), F_OK) == 0) {
        lock = std::make_unique<SwaLock>();
        if (!lock->held() || !updateRevisionHistory(time(nullptr))) {
            log(LOG_WARNING, "qxswvclt: a firmware change could not be recorded: inventory left as it was");
            return 1;
        }
    }
    // The lock is declared outside the block above, so if it was taken it is held until this write
    // is done.
    return writeInventory() ? 0 : 1;
}
