#include "pfmsvc.h"

#include "foreground.h"
#include "log.h"

#include <csignal>
#include <cstring>
#include <ctime>
#include <new>
#include <syslog.h>

namespace qxpfm {

const char kBookmark[] = "qxpfmsvc.cfg";

namespace {

volatile sig_atomic_t gotHup = 0;
volatile sig_atomic_t gotAbrt = 0;
volatile sig_atomic_t gotInt = 0;
volatile sig_atomic_t gotQuit = 0;
volatile sig_atomic_t gotTerm = 0;

// Only records the signal: the loop logs it and acts.
void onSignal(int signo)
{
    switch (signo) {
    case SIGHUP: gotHup = 1; break;
    case SIGABRT: gotAbrt = 1; break;
    case SIGINT: gotInt = 1; break;
    case SIGQUIT: gotQuit = 1; break;
    case SIGTERM: gotTerm = 1; break;
    default: break;
    }
}

bool take(volatile sig_atomic_t& flag)
{
    if (flag == 0)
        return false;
    flag = 0;
    return true;
}

void sleepOneSecond()
{
    struct timespec ts;
    ts.tv_sec = 1;
    ts.tv_nsec = 0;
    // EINTR is a wake-up: the caller looks at the signal flags next.
    nanosleep(&ts, nullptr);
}

} // namespace

bool InstallSignalHandlers()
{
    static const struct {
        int signo;
        const char* failure;
    } signals[] = {
        {SIGHUP, "sigaction(SIGHUP) failed"},   {SIGABRT, "sigaction(SIGABRT) failed"},
        {SIGINT, "sigaction(SIGINT) failed"},   {SIGQUIT, "sigaction(SIGQUIT) failed"},
        {SIGTERM, "sigaction(SIGTERM) failed"},
    };
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // The event log and registry calls of a pass carry on after a signal;
    // the sleeps end early whatever the flag.
    sa.sa_flags = SA_RESTART;
    for (const auto& s : signals) {
        if (sigaction(s.signo, &sa, nullptr) != 0) {
            log(LOG_INFO, "%s", s.failure);
            return false;
        }
    }
    return true;
}

bool HandleSignals()
{
    if (take(gotHup))
        log(LOG_INFO, "signal SIGHUP caught");
    if (take(gotInt))
        log(LOG_INFO, "signal SIGINT caught");
    if (take(gotQuit))
        log(LOG_INFO, "signal SIGQUIT caught");
    if (take(gotAbrt))
        log(LOG_INFO, "signal SIGABRT caught");
    if (take(gotTerm)) {
        log(LOG_INFO, "signal SIGTERM caught... stopping qxpfmsvc");
        return false;
    }
    return true;
}

void ClearSignals()
{
    gotHup = gotAbrt = gotInt = gotQuit = gotTerm = 0;
}

int QueryEventLog(CSuspectList& list)
{
    bool storeChanged = false;
    int result = 0;
    EvtStruct evt;
    memset(&evt, 0, sizeof evt);
    while (QXEL_ReadNextUnseenEvent(&evt, kBookmark) == QXEL_SUCCESS) {
        unsigned row = 0;
        if (!CEventInfo::FindSELEntry(evt.selEntry, &row))
            continue;
        CEventStatus* suspect = nullptr;
        if (!list.FindSuspect(evt.selEntry, &suspect) && !list.AddSuspect(row, evt.selEntry, &suspect)) {
            result = kPassOutOfMemory;
            break;
        }
        storeChanged = true;
        if (suspect->UpdateStatus(evt.selEntry.timestamp)) {
            Sel predictive = evt.selEntry;
            suspect->MakePredictiveSEL(&predictive);
            // Not written: the suspect stays due and the next matching
            // record (or the next start) tries again.
            if (QXEL_WriteEvent(&predictive, nullptr) == QXEL_SUCCESS)
                suspect->ResetState();
        }
    }
    if (result == 0 && list.ResetExpiredSuspects())
        storeChanged = true;
    if (storeChanged)
        list.UpdatePersistentStore();
    return result;
}

void RunLoop(CSuspectList& list, unsigned passSeconds)
{
    for (;;) {
        for (unsigned i = 0; i < passSeconds; ++i) {
            sleepOneSecond();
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
    if (!qxDaemonize())
        return 1;
    openlog("qxpfmsvc", 0, LOG_DAEMON);
    log(LOG_INFO, "starting qxpfmsvc daemon");
    if (!InstallSignalHandlers())
        return 1;
    CSuspectList* list = new (std::nothrow) CSuspectList();
    if (list == nullptr)
        return 1;
    RunLoop(*list, kPassSeconds);
    delete list;
    return 0;
}

} // namespace qxpfm
