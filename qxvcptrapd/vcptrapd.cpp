#include "vcptrapd.h"

#include "daemonkit.h"
#include "qxpaths.h"
#include "log.h"

#include <csignal>
#include <cstring>
#include <ctime>
#include <unistd.h>

SharedFile sf;
DrvInfo* pDriverInfo = nullptr;

namespace {

struct Handled {
    int signo;
    bool ends;
};

// In installation order.
const Handled handled[] = {
    {SIGHUP, false}, {SIGINT, true}, {SIGQUIT, false}, {SIGABRT, false}, {SIGTERM, true},
};

}   // namespace

bool handlePendingSignals()
{
    bool end = false;
    for (const Handled& h : handled) {
        if (!qxTakeSignal(h.signo))
            continue;
        log(LOG_INFO, "Signal %s received\n", qxSignalName(h.signo));
        end = end || h.ends;
    }
    return end;
}

void sleepBetweenPasses(int seconds)
{
    qxSleep(static_cast<unsigned>(seconds));
}

bool daemon()
{
    QxDaemonStart start("qxvcptrapd");
    start.lockPath = kCapacityTrapdLock;
    return qxStartDaemon(start);
}

void install_signal_handlers()
{
    // Held back outside the sleep: a signal that arrives during a pass lets
    // the pass finish and ends the sleep that follows at once.
    qxHandleSignals({SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGTERM}, QX_SIGNAL_HOLD, [](int sig, int error) {
        log(LOG_WARNING, "%s Signal handler installation failed (%d)", qxSignalName(sig), error);
        return true;
    });
}

void daemon_termination()
{
    // An agent may be half-way through these files: wait for its request to end.
    if (!sf.Lock()) {
        log(LOG_WARNING, "lock failed!\n");
        return;
    }
    unlink(fileDrv.c_str());
    unlink(fileVar.c_str());
    sf.UnLock();
}

int cleanExit()
{
    sf.UnLock();
    sf.Close();
    return 1;
}

int GetDrvSample(int i, drvSample* sample)
{
    if (pDriverInfo == nullptr)
        return 1;
    int total = 0, free = 0, used = 0;
    if (!pDriverInfo->GetDrvCurrentCapacity(i, &total, &free, &used))
        return 1;
    sample->ltime = time(nullptr);
    sample->nCapacityTotal = total;
    sample->nCapacityFree = free;
    sample->nCapacityUsed = used;
    return 0;
}

int AddToHistFile(const char* mountPoint, drvSample* sample)
{
    return AddHistSample(mountPoint, sample);
}

Sel buildCapacityEvent(int pct, int kind, int threshold)
{
    Sel s;
    memset(&s, 0, sizeof s);
    s.recordId = 0;
    s.recordType = 2;
    s.timestamp = 0;
    s.generatorId = 0x21;
    s.generatorLun = 0;
    s.eventVersion = 2;
    s.sensorType = 0xD2;
    s.sensorNumber = 0;
    s.eventTrigger = 7;
    s.eventData1 = static_cast<uint8_t>(kind);
    s.eventData2 = static_cast<uint8_t>(pct);
    s.eventData3 = static_cast<uint8_t>(threshold);
    return s;
}

bool SendTrap(const char* mountPoint, int pct, int kind, int threshold)
{
    Sel s = buildCapacityEvent(pct, kind, threshold);
    int rc = QXEL_WriteEvent(&s, mountPoint);
    if (rc != QXEL_SUCCESS) {
        log(LOG_WARNING, "SendTrap() - event log write failed (%d) for drive %s\n", rc, mountPoint);
        return false;
    }
    return true;
}

void EvaluateSendingTrap(const char* mountPoint, drvSample* sample, sharedInfo* shared, cfgInfo* cfg)
{
    int p = DrvInfo::GetDrvPctUsed(sample->nCapacityFree, sample->nCapacityUsed);
    // A latch is set only for an event the log took: a refused write is
    // tried again at the next test instead of being lost.
    if (p > cfg->nCritThreshold && shared->nCritThresholdMet == 0) {
        if (SendTrap(mountPoint, p, VCP_EVENT_CRITICAL, cfg->nCritThreshold))
            shared->nCritThresholdMet = shared->nWarnThresholdMet = shared->nLoThresholdMet = 1;
    } else if (p > cfg->nWarnThreshold && shared->nWarnThresholdMet == 0) {
        if (SendTrap(mountPoint, p, VCP_EVENT_WARNING, cfg->nWarnThreshold))
            shared->nWarnThresholdMet = shared->nLoThresholdMet = 1;
    } else if (p > cfg->nLoThreshold && shared->nLoThresholdMet == 0) {
        if (SendTrap(mountPoint, p, VCP_EVENT_LOW, cfg->nLoThreshold))
            shared->nLoThresholdMet = 1;
    }
    if (p < cfg->nCritThreshold)
        shared->nCritThresholdMet = 0;
    if (p < cfg->nWarnThreshold)
        shared->nWarnThresholdMet = 0;
    if (p < cfg->nLoThreshold)
        shared->nLoThresholdMet = 0;
}

void processDrives()
{
    for (int i = 0; pDriverInfo != nullptr && i < pDriverInfo->GetNumOfDrvs(); ++i) {
        std::string name;
        if (!pDriverInfo->GetDrvName(i, &name))
            continue;
        const char* mount = name.c_str();
        sharedInfo shared;
        cfgInfo cfg;
        if (ReadSharedVars(mount, &shared) != 0) {
            log(LOG_WARNING, "main() - Problem on reading sharedvars file\n");
            // A run state that cannot be read would keep the drive out of
            // every pass and make every setting change on it fail: it starts
            // afresh, as at a daemon start. When even that cannot be stored,
            // the drive is skipped for this pass and the others carry on.
            shared = FRESH_RUN_STATE;
            if (WriteSharedVars(mount, &shared) != 0)
                continue;
            log(LOG_WARNING, "main() - run state of drive %s started afresh\n", mount);
        }
        ReadCFGKeys(mount, &cfg);

        if (shared.nHistSampleTimeRemaining <= 0) {
            drvSample sample;
            if (GetDrvSample(i, &sample) == 0 && AddToHistFile(mount, &sample) != 0)
                log(LOG_WARNING, "main() - Problem on saving to history\n");
            shared.nHistSampleTimeRemaining = cfg.nHistSampleTime;
        }
        if (cfg.nTrapEnabled != 0 && shared.nTrapPollTimeRemaining <= 0) {
            drvSample sample;
            if (GetDrvSample(i, &sample) == 0)
                EvaluateSendingTrap(mount, &sample, &shared, &cfg);
            shared.nTrapPollTimeRemaining = cfg.nTrapPollTime;
        }
        // Only positive counts run down: a count never wraps below INT_MIN.
        if (shared.nHistSampleTimeRemaining > 0)
            --shared.nHistSampleTimeRemaining;
        if (shared.nTrapPollTimeRemaining > 0)
            --shared.nTrapPollTimeRemaining;

        if (WriteSharedVars(mount, &shared) != 0)
            log(LOG_WARNING, "main() - Problem on saving sharedvars\n");
    }
}

bool runPass()
{
    DrvInfo drives(true);
    pDriverInfo = &drives;
    if (!sf.Lock()) {
        pDriverInfo = nullptr;
        log(LOG_WARNING, "lock failed!\n");
        return false;
    }
    processDrives();
    pDriverInfo = nullptr;
    sf.UnLock();
    return true;
}

int vcptrapdMain(int, char**)
{
    if (!daemon())
        return 1;
    if (GetRegFilenames() != 0) {
        log(LOG_WARNING, "Can't get volCap filenames stored in registry\n");
        return cleanExit();
    }
    BuildSharedVarFilename(globalPath, &fileVar);
    BuildDrvNameFilename(globalPath, &fileDrv);
    BuildLockFilename(globalPath, &fileLock);
    install_signal_handlers();
    if (!sf.Open(fileLock.c_str())) {
        log(LOG_WARNING, "Can't open lock file\n");
        return cleanExit();
    }
    // Every drive starts from the default run state.
    if (!sf.Lock()) {
        log(LOG_WARNING, "lock failed!\n");
        return cleanExit();
    }
    unlink(fileVar.c_str());
    sf.UnLock();

    for (;;) {
        if (handlePendingSignals()) {
            daemon_termination();
            return 0;
        }
        if (!runPass())
            return cleanExit();
        sleepBetweenPasses(60);
    }
}
