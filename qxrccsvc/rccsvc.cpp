/*
 * Keeps the remote management card listed in the component file. serviceMain starts the daemon and
 * runs serviceCycle until the running flag falls; a cycle calls RegisterRMC until the card is
 * listed and UpdateRMC from then on. Both fill their record through QXRMC_ReadFRUMultiRecord,
 * which opens the controller, reads the FRU data and closes everything again within the call, so
 * no controller stays open between cycles.
 */
#include "rccsvc.h"

#include "daemonkit.h"
#include "qxpaths.h"
#include "log.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>

// The daemon kit's running flag.
volatile sig_atomic_t& running = qxDaemonRunning;

const char kRmcSysObjID[] = "1.3.6.1.4.1.47319.5.5.1.1";

namespace {

// Allocated by the first RegisterRMC, reused by later tries and deleted when serviceMain ends.
EntityInfo* rmcent = nullptr;
unsigned long mmc = 0;
CIPMControllerExport* rmc = nullptr;

// Copies src up to its first byte that is not printable, at most size - 1
// bytes, and terminates dest.
void copyPrintable(char* dest, const char* src, size_t size)
{
    size_t n = 0;
    // The n + 1 keeps one byte for the terminator, so size must be at least 1. A text of A, B, a
    // line break and C is copied as AB.
    while (n + 1 < size && src[n] != '\0' && isprint(static_cast<unsigned char>(src[n])))
        ++n;
    memcpy(dest, src, n);
    dest[n] = '\0';
}

void fillFixed(EntityInfo* info)
{
    memset(info->szSysObjID, 0, sizeof info->szSysObjID);
    strcpy(info->szSysObjID, kRmcSysObjID);
    info->szRelationshipType = 1;
}

}   // namespace

int parseRmcFru(rmcfru* fru, char* uniqueId, char* url, char* labelLink, char* ipAddress)
{
    // The reader's getters share one text buffer, which the next getter overwrites. Each text is
    // therefore copied out before the next is asked for.
    copyPrintable(url, fru->getComponentUrl(), 256);
    copyPrintable(labelLink, "Remote Control", 256);
    copyPrintable(ipAddress, fru->getComponentPingAddress(), 20);
    copyPrintable(uniqueId, fru->getSerialNumber(), 64);
    return 0;
}

int QXRMC_ReadFRUMultiRecord(EntityInfo* info)
{
    fillFixed(info);
    RegisterWithAPI();
    mmc = CreateIPMBaseController(5, 500, 50, 3, 10);
    if (mmc != 0)
        rmc = CreateIPMController(0x28, 0, 0, 0);
    rmcfru* fru = nullptr;
    if (rmc != nullptr) {
        fru = new rmcfru(rmc);
        if (fru->readFRUdata() != 0) {
            delete fru;
            fru = nullptr;
        }
    }
    // Stays -2 when either controller could not be created or the FRU data could not be read.
    int result = -2;
    if (fru != nullptr)
        result = parseRmcFru(fru, info->szUniqueID, info->szURL, info->szLabelLink, info->szIPAddress);
    // Released in the reverse order of creation: the reader holds a pointer to the controller, and
    // the controller was created after the base controller.
    delete fru;
    if (rmc != nullptr)
        DestroyIPMController(rmc);
    if (mmc != 0)
        DestroyIPMBaseController(mmc);
    rmc = nullptr;
    mmc = 0;
    UnRegisterWithAPI();
    return result;
}

int RegisterRMC()
{
    if (rmcent == nullptr) {
        rmcent = new (std::nothrow) EntityInfo;
        if (rmcent == nullptr)
            return -1;
    }
    // Cleared on each try, so nothing from an earlier attempt remains in the record.
    memset(rmcent, 0, sizeof *rmcent);
    int result = QXRMC_ReadFRUMultiRecord(rmcent);
    if (result != 0)
        return result;
    result = RegisterComponent(*rmcent);
    // An entry from an earlier run gets the texts just read. The result still says already
    // registered, which serviceCycle accepts as listed.
    if (result == kEntAlreadyRegistered)
        UpdateComponent(*rmcent);
    return result;
}

int UpdateRMC()
{
    EntityInfo info;
    memset(&info, 0, sizeof info);
    int result = QXRMC_ReadFRUMultiRecord(&info);
    if (result != 0)
        return result;
    // Another serial number: a new card is in the slot, and it is listed too.
    if (UpdateComponent(info) == kEntUnknown)
        return RegisterComponent(info);
    return 0;
}

void serviceCycle(bool& registered)
{
    if (!registered) {
        int result = RegisterRMC();
        // Listed now or before; anything else (no card answer, a busy or
        // unwritable component file) is tried again next cycle.
        registered = result == kEntOk || result == kEntAlreadyRegistered;
    } else {
        // The result is not used: registered stays true, and a failed refresh is simply followed
        // by another one in the next cycle.
        UpdateRMC();
    }
}

namespace {

bool signalFailed(int sig, int error)
{
    log(LOG_WARNING, "Signal handler (%s) installation failed (%d)\n", qxSignalName(sig), error);
    return true;
}

}   // namespace

bool installSignalHandlers()
{
    qxStopOnSignal(SIGTERM);
    return qxHandleSignals({SIGHUP, SIGABRT, SIGINT, SIGQUIT, SIGTERM}, 0, signalFailed);
}

bool takeSignals()
{
    if (qxTakeNotedSignals())
        running = 0;
    return running != 0;
}

int serviceMain(unsigned cycleSeconds)
{
    QxDaemonStart start("qxrccsvc");
    start.lockPath = kRmcServiceLock;
    if (!qxStartDaemon(start))
        return 1;
    installSignalHandlers();
    qxDaemonReady();
    bool registered = false;
    while (running) {
        serviceCycle(registered);
        // When the flag fell during the cycle, the loop ends here instead of sleeping cycleSeconds
        // first.
        if (!running)
            break;
        qxSleep(cycleSeconds);
        takeSignals();
    }
    delete rmcent;
    rmcent = nullptr;
    return 0;
}
