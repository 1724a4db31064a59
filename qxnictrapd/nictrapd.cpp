#include "nictrapd.h"

#include "NICParameters.h"
#include "qxpaths.h"
#include "SharedMemory.h"
#include "Semaphore.h"
#include "daemonkit.h"
#include "log.h"
#include "trapsend.h"
#include "trapvar.h"

#include <cstdio>
#include <cstring>
#include <sys/ipc.h>

SharedMemory* shm_parm = nullptr;
Semaphore* sem_parm = nullptr;
NICParameters* nic_parm = nullptr;
NICParametersInfo* pnic_parm_info = nullptr;

namespace {

const int defaultSamplingSeconds = 5;
const int defaultProcessingSeconds = 60;

}   // namespace

const char* const NICTRAPD_LOCK_PATH = kNicTrapdLock;

bool preparingNICParameters()
{
    if (shm_parm == nullptr || shm_parm->getOperationStatus() != 0) {
        log(LOG_WARNING, "error: creating shared memory for NIC Parameters\n");
        return false;
    }
    shm_parm->attach();
    bool attached = shm_parm->getOperationStatus() == 0 && shm_parm->getBuffer() != nullptr;
    if (!attached) {
        log(LOG_WARNING, "error: attaching shared memory segment for NIC Parameters\n");
        shm_parm->setOperationStatus(0);
    }
    if (sem_parm == nullptr || sem_parm->getOperationStatus() != 0) {
        log(LOG_WARNING, "error: creating semaphore for NIC Parameters\n");
        return false;
    }
    if (nic_parm == nullptr || nic_parm->getOperationStatus() != 0) {
        log(LOG_WARNING, "error: loading NIC Parameters data\n");
        return false;
    }
    if (attached) {
        pnic_parm_info = static_cast<NICParametersInfo*>(shm_parm->getBuffer());
        if (nic_parm->getNICParametersCount() > 0) {
            // The block already holds vznicagt.cfg's settings, loaded when
            // the interfaces were listed: only interface 0's name is put in,
            // so a restart never replaces the stored thresholds with zeros.
            NICParametersInfo first;
            nic_parm->getNICParametersInfo(0, first);
            sem_parm->lock();
            if (sem_parm->getOperationStatus() == 0) {
                memcpy(pnic_parm_info->_interface, first._interface, sizeof first._interface);
                sem_parm->unlock();
            }
            sem_parm->setOperationStatus(0);
        }
    }
    return true;
}

void install_signal_handlers()
{
    // The handler also asks the trap sender for a re-read: a send_trap under
    // way when SIGHUP comes re-reads the destinations after its last one.
    qxSignalAlsoSets(SIGHUP, &notifyListNeedUpdate, 1);
    qxHandleSignals({SIGHUP, SIGABRT, SIGINT, SIGQUIT, SIGTERM}, 0, [](int sig, int error) {
        log(LOG_WARNING, "Signal handler (%s) installation failed (%d)\n", qxSignalName(sig), error);
        return true;
    });
}

namespace {

void sendNicTrap(int specific, const char* text)
{
    CAttrValue args[2];
    args[0].setType(ASN_TAG_INTEGER);
    args[0].setInt32(21);
    args[1].setType(ASN_TAG_OCTET_STRING);
    args[1].setStr(static_cast<int>(strlen(text)), reinterpret_cast<const unsigned char*>(text));
    send_trap(NIC_TRAP_ENTERPRISE, NIC_TRAP_ENTERPRISE, 6, specific, 2, args);
}

void countTrap(int specific, unsigned i, const char* what, int value, int threshold)
{
    char text[256];
    snprintf(text, sizeof text, "Adapter %d current %s is %d when threshold is %d", static_cast<int>(i), what, value,
             threshold);
    sendNicTrap(specific, text);
}

void pctTrap(int specific, unsigned i, float value, float threshold)
{
    char text[256];
    snprintf(text, sizeof text, "Adapter %d current percentage is %-1.2f when threshold is %-1.2f", static_cast<int>(i),
             static_cast<double>(value), static_cast<double>(threshold));
    sendNicTrap(specific, text);
}

}   // namespace

long long nicCheckPeriod(int minutes)
{
    return minutes > 0 ? minutes * 60LL : defaultProcessingSeconds;
}

long long nicNextElapsed(long long elapsed, long long period, int secs)
{
    return elapsed < period ? elapsed + secs : 0;
}

void processingNICParametersGroup(long long period, long long elapsed)
{
    NICParameters& nic = *nic_parm;
    nic.clearInterfaces();
    nic.updateInterfaces();
    if (elapsed < period)
        return;

    for (unsigned i = 0; i < nic.getNICParametersCount(); ++i) {
        // Each threshold getter runs before its value getter, as the message
        // reads "value ... threshold".
        if (nic.isTxErrorCountBeyondThreshold(i)) {
            int threshold = nic.getTxErrorCountThreshold();
            countTrap(nicTxErrorTrap, i, "absolute value", nic.getTxErrorCount(i), threshold);
        }
        if (nic.isTxErrorDeltaBeyondThreshold(i)) {
            int threshold = nic.getTxErrorDeltaThreshold();
            countTrap(nicTxErrorTrap, i, "delta value", nic.getTxErrorDelta(i), threshold);
        }
        if (nic.isTxErrorPctBeyondThreshold(i)) {
            float threshold = nic.getTxErrorPctThreshold();
            pctTrap(nicTxErrorTrap, i, nic.getTxErrorPct(i), threshold);
        }
        if (nic.isRxErrorCountBeyondThreshold(i)) {
            int threshold = nic.getRxErrorCountThreshold();
            countTrap(nicRxErrorTrap, i, "absolute value", nic.getRxErrorCount(i), threshold);
        }
        if (nic.isRxErrorDeltaBeyondThreshold(i)) {
            int threshold = nic.getRxErrorDeltaThreshold();
            countTrap(nicRxErrorTrap, i, "delta value", nic.getRxErrorDelta(i), threshold);
        }
        if (nic.isRxErrorPctBeyondThreshold(i)) {
            float threshold = nic.getRxErrorPctThreshold();
            pctTrap(nicRxErrorTrap, i, nic.getRxErrorPct(i), threshold);
        }
        if (nic.isUtilizationCountBeyondThreshold(i)) {
            unsigned threshold = nic.getUtilizationCountThreshold();
            countTrap(nicUtilizationTrap, i, "alarm value", static_cast<int>(nic.getUtilizationCount(i)),
                      static_cast<int>(threshold));
        }
    }
    // Once per check, after every delta test: the next check's deltas are
    // the errors that arrived between the two.
    nic.advanceErrorBaselines();
    nic.setOperationStatus(0);
}

int handlePendingSignals()
{
    if (qxTakeSignal(SIGHUP)) {
        log(LOG_INFO, "sighup\n");
        if (notifyListNeedUpdate)
            parse_trap_notification_file();
    }
    if (qxTakeSignal(SIGINT)) {
        log(LOG_INFO, "sigint\n");
    }
    if (qxTakeSignal(SIGQUIT)) {
        log(LOG_INFO, "sigquit\n");
    }
    if (qxTakeSignal(SIGABRT)) {
        log(LOG_INFO, "sigabrt\n");
    }
    if (!qxTakeSignal(SIGTERM))
        return -1;
    log(LOG_INFO, "sigterm caught... releasing resources... ");
    sem_parm->lock();
    bool locked = sem_parm->getOperationStatus() == 0;
    shm_parm->detach();
    shm_parm->destroy();
    pnic_parm_info = nullptr;
    if (locked)
        sem_parm->unlock();
    sem_parm->setOperationStatus(0);
    sem_parm->destroy();
    if (sem_parm->getOperationStatus() != 0) {
        log(LOG_WARNING, "error: destroying the parameters semaphore\n");
        return 1;
    }
    log(LOG_INFO, "done.\n");
    return 0;
}

void sleepSeconds(int seconds)
{
    qxSleep(static_cast<unsigned>(seconds));
}

int runNicTrapLoop(TickSleeper sleeper, int maxTicks)
{
    // 64-bit seconds: the block accepts any int for both settings, and
    // elapsed may stand just below the longest period when the longest tick
    // is added to it.
    long long elapsed = 0;
    for (int tick = 0; maxTicks < 0 || tick < maxTicks; ++tick) {
        int status = handlePendingSignals();
        if (status >= 0)
            return status;

        int secs = nic_parm->getSamplingThreshold();
        if (nic_parm->getOperationStatus() != 0) {
            log(LOG_WARNING, "getting sampling rate failed\n");
            secs = defaultSamplingSeconds;
            nic_parm->setOperationStatus(0);
        }
        long long period = nicCheckPeriod(nic_parm->getProcessingThreshold());
        if (nic_parm->getOperationStatus() != 0) {
            log(LOG_WARNING, "getting processing rate failed\n");
            period = defaultProcessingSeconds;
            nic_parm->setOperationStatus(0);
        }
        // Below one second the loop would spin; a negative value would sleep
        // for decades. The block itself keeps what the manager set.
        if (secs < 1)
            secs = 1;

        processingNICParametersGroup(period, elapsed);
        elapsed = nicNextElapsed(elapsed, period, secs);
        sleeper(secs);
    }
    return 0;
}

int nictrapdMain()
{
    // The starting process waits for the daemon's start and exits 0 once it
    // has started, 1 when it did not. The instance lock is taken by the
    // daemon itself (a record lock does not pass to a forked child), and
    // before the shared objects are built: a refused second daemon touches
    // neither the running daemon's segment nor its semaphore.
    QxDaemonStart start("qxnictrapd");
    start.lockPath = NICTRAPD_LOCK_PATH;
    start.reportStart = true;
    if (!qxStartDaemon(start))
        return 1;
    SharedMemory shm(static_cast<int>(sizeof(NICParametersInfo)), IPC_CREAT | 0600);
    Semaphore sem(1, IPC_CREAT | 0600, true);
    NICParameters nic(false);
    shm_parm = &shm;
    sem_parm = &sem;
    nic_parm = &nic;
    if (!preparingNICParameters())
        return 1;
    // Handlers first: a SIGTERM sent as soon as the start returned must
    // still release the shared objects.
    install_signal_handlers();
    qxDaemonReady();
    parse_trap_notification_file();
    return runNicTrapLoop(sleepSeconds, -1);
}
