/*
 * Runs the event-log service around a stop flag shared with the daemon kit. Signals are recorded
 * on arrival and logged later, when the main loop reaches a checkpoint, which also tests the flag.
 * The handlers therefore have to be installed before the loop starts.
 */
#include "esysvc.h"

#include "daemonkit.h"
#include "log.h"
#include "qxevtapi.h"

// The daemon kit's running flag.
volatile sig_atomic_t& running = qxDaemonRunning;

namespace {

const int HANDLED[] = {SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGTERM};

}   // namespace

void daemon_termination()
{
    running = 0;
}

void install_signal_handlers()
{
    // SIGINT and SIGTERM clear running from the handler itself.
    qxStopOnSignal(SIGINT);
    qxStopOnSignal(SIGTERM);
    qxHandleSignals({SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGTERM}, 0, [](int sig, int error) {
        log(LOG_WARNING, "%s Signal handler installation failed (%d)", qxSignalName(sig), error);
        return true;
    });
}

void logReceivedSignals()
{
    for (int sig : HANDLED) {
        if (qxTakeSignal(sig))
            log(LOG_INFO, "Signal %s received\n", qxSignalName(sig));
    }
}

bool checkpoint()
{
    logReceivedSignals();
    return running != 0;
}

void esysvcSleep(unsigned seconds)
{
    qxSleep(seconds);
}

int esysvcMainloop(void (*sleeper)(unsigned))
{
    // A failed sort is only logged; synchronising goes on without it.
    int rc = QXEL_SortSoftEvents();
    if (rc != 0)
        log(LOG_WARNING, "SortSoftEvents returned %d\n", rc);
    while (checkpoint()) {
        rc = QXEL_SyncEventLog();
        if (rc != 0)
            log(LOG_WARNING, "SyncEventLog returned %d\n", rc);
        // Checked again so that a stop arriving during the synchronisation does not first wait out
        // the 30-second sleep.
        if (!checkpoint())
            break;
        sleeper(ESYSVC_PERIOD_SECONDS);
    }
    return 0;
}
