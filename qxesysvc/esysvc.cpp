#include "esysvc.h"

#include "log.h"
#include "qxevtapi.h"

#include <cerrno>
#include <cstring>
#include <ctime>

volatile sig_atomic_t running = 1;

namespace {

struct Handled {
    int sig;
    const char* name;
};
const Handled HANDLED[] = {
    {SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}, {SIGQUIT, "SIGQUIT"}, {SIGABRT, "SIGABRT"}, {SIGTERM, "SIGTERM"}};
const int HANDLED_COUNT = sizeof HANDLED / sizeof HANDLED[0];

// One flag per handled signal, set by the handler, cleared when logged.
volatile sig_atomic_t received[HANDLED_COUNT];

} // namespace

void daemon_termination()
{
    running = 0;
}

void signal_handler(int sig)
{
    for (int i = 0; i < HANDLED_COUNT; ++i)
        if (HANDLED[i].sig == sig)
            received[i] = 1;
    if (sig == SIGINT || sig == SIGTERM)
        daemon_termination();
}

void install_signal_handlers()
{
    for (const Handled& h : HANDLED) {
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = signal_handler;
        sigemptyset(&sa.sa_mask);
        if (sigaction(h.sig, &sa, nullptr) != 0)
            log(LOG_WARNING, "%s Signal handler installation failed (%d)", h.name, errno);
    }
}

void log_received_signals()
{
    for (int i = 0; i < HANDLED_COUNT; ++i) {
        if (received[i]) {
            received[i] = 0;
            log(LOG_INFO, "Signal %s received\n", HANDLED[i].name);
        }
    }
}

bool checkpoint()
{
    log_received_signals();
    return running != 0;
}

void esysvc_sleep(unsigned seconds)
{
    struct timespec ts = {static_cast<time_t>(seconds), 0};
    nanosleep(&ts, nullptr);   // EINTR: a signal wakes the loop
}

int esysvc_mainloop(void (*sleeper)(unsigned))
{
    int rc = QXEL_SortSoftEvents();
    if (rc != 0)
        log(LOG_WARNING, "SortSoftEvents returned %d\n", rc);
    while (checkpoint()) {
        rc = QXEL_SyncEventLog();
        if (rc != 0)
            log(LOG_WARNING, "SyncEventLog returned %d\n", rc);
        if (!checkpoint())
            break;
        sleeper(ESYSVC_PERIOD_SECONDS);
    }
    return 0;
}
