/*
 * Runs the service from daemon start until it is told to stop. ServiceMain takes the lock,
 * installs the signal handlers and enters RunLoop, which waits, makes one pass over the event log
 * and repeats. Each pass, QueryEventLog, feeds new records to the suspect list, writes the
 * predictive records that are due and saves the list if it changed. SIGTERM or a failed pass ends
 * the loop.
 */
#include "pfmsvc.h"

#include "daemonkit.h"
#include "qxpaths.h"
#include "log.h"

#include <csignal>
#include <cstring>
#include <new>

namespace qxpfm {

const char kBookmark[] = "qxpfmsvc.cfg";

bool InstallSignalHandlers()
{
    // The event log and registry calls of a pass carry on after a signal;
    // the sleeps end early whatever the flag.
    return qxHandleSignals({SIGHUP, SIGABRT, SIGINT, SIGQUIT, SIGTERM}, QX_SIGNAL_RESTART, [](int sig, int) {
        log(LOG_INFO, "sigaction(%s) failed", qxSignalName(sig));
        return false;
    });
}

// Only SIGTERM gives false, the order to stop; the other signals are logged and the service
// carries on.
bool HandleSignals()
{
    if (qxTakeSignal(SIGHUP))
        log(LOG_INFO, "signal SIGHUP caught");
    if (qxTakeSignal(SIGINT))
        log(LOG_INFO, "signal SIGINT caught");
    if (qxTakeSignal(SIGQUIT))
        log(LOG_INFO, "signal SIGQUIT caught");
    if (qxTakeSignal(SIGABRT))
        log(LOG_INFO, "signal SIGABRT caught");
    if (qxTakeSignal(SIGTERM)) {
        log(LOG_INFO, "signal SIGTERM caught... stopping qxpfmsvc");
        return false;
    }
    return true;
}

int QueryEventLog(CSuspectList& list)
{
    bool storeChanged = false;
    int result = 0;
    EvtStruct evt;
    memset(&evt, 0, sizeof evt);
    while (QXEL_ReadNextUnseenEvent(&evt, kBookmark) == QXEL_SUCCESS) {
        unsigned row = 0;
        // Predictive records are passed over here too if they are read back: their trigger 0x04 is
        // no row's monitored trigger, so they cannot feed the count.
        if (!CEventInfo::FindSELEntry(evt.selEntry, &row))
            continue;
        CEventStatus* suspect = nullptr;
        if (!list.FindSuspect(evt.selEntry, &suspect) && !list.AddSuspect(row, evt.selEntry, &suspect)) {
            // Ends the pass but not the function: counts already changed are still saved below,
            // and only the expiry step is skipped.
            result = kPassOutOfMemory;
            break;
        }
        storeChanged = true;
        if (suspect->UpdateStatus(evt.selEntry.timestamp)) {
            // Starts as a copy because MakePredictiveSEL leaves recordId and timestamp alone; they
            // stay those of the record that made the suspect due.
            Sel predictive = evt.selEntry;
            suspect->MakePredictiveSEL(&predictive);
            // Not written: the suspect stays due and the next matching
            // record (or the next start) tries again.
            if (QXEL_WriteEvent(&predictive, nullptr) == QXEL_SUCCESS)
                suspect->ResetState();
        }
    }
    // Comes after the reading, so a suspect is judged by the records just counted and not by its
    // older time.
    if (result == 0 && list.ResetExpiredSuspects())
        storeChanged = true;
    if (storeChanged)
        list.UpdatePersistentStore();
    return result;
}

void RunLoop(CSuspectList& list, unsigned passSeconds)
{
    for (;;) {
        // Sleeping one second at a time lets a SIGTERM end the wait early. The first pass comes
        // only after a full wait.
        for (unsigned i = 0; i < passSeconds; ++i) {
            qxSleep(1);
            if (!HandleSignals())
                return;
        }
        if (QueryEventLog(list) != 0)
            return;
        if (!HandleSignals())
            return;
    }
}

int ServiceMain()
{
    QxDaemonStart start("qxpfmsvc");
    start.lockPath = kPfmServiceLock;
    if (!qxStartDaemon(start))
        return 1;
    log(LOG_INFO, "starting qxpfmsvc daemon");
    if (!InstallSignalHandlers())
        return 1;
    // The nothrow form returns null on failure, which the next test relies on; plain new would
    // throw instead.
    CSuspectList* list = new (std::nothrow) CSuspectList();
    if (list == nullptr)
        return 1;
    RunLoop(*list, kPassSeconds);
    delete list;
    return 0;
}

}   // namespace qxpfm
