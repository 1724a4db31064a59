#include "evttrapd.h"

#include "foreground.h"
#include "log.h"
#include "trapsend.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sys/select.h>
#include <syslog.h>
#include <time.h>

const char EVTTRAPD_BOOKMARK[] = "eventlog-qxevttrapd.cfg";

volatile sig_atomic_t hangupSignal = 0;
volatile sig_atomic_t terminateSignal = 0;

namespace {

const int GENERIC_ENTERPRISE_SPECIFIC = 6;

// The number a text reads as, as atoi reads it, but held within int: a
// value too large for it is no excuse for undefined behaviour.
int textToInt(const char* text)
{
    long v = strtol(text, nullptr, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

// Looks a key of the record's kind up; false when it is not there.
bool readKey(const EvtStruct* evt, const char* key, char (&value)[QXELFMT_TEXT_SIZE])
{
    unsigned long length = 0;
    value[0] = '\0';
    int rc = QXELFMT_ReadKey(&evt->selEntry.sensorType, &evt->selEntry.eventTrigger,
                             &evt->selEntry.eventData1, key, value, &length);
    if (rc != 0) {
        value[0] = '\0';
        return false;
    }
    value[QXELFMT_TEXT_SIZE - 1] = '\0';
    return true;
}

void recordHangup(int sig)
{
    hangupSignal = sig;
}

void recordTerminate(int sig)
{
    terminateSignal = sig;
}

bool installOne(int sig, void (*handler)(int))
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    // Library calls that wait on a lock resume after the handler; the poll
    // sleep (pselect) is cut short whatever this flag says.
    sa.sa_flags = SA_RESTART;
    return sigaction(sig, &sa, nullptr) == 0;
}

} // namespace

NextEvent read_next_event(EvtStruct* evt)
{
    memset(evt, 0, sizeof *evt);
    if (QXEL_ReadNextUnseenEvent(evt, EVTTRAPD_BOOKMARK) != 0)
        return NO_UNSEEN_EVENT;
    // The event specification file is written in format 3 values.
    QXEL_MapEventRecord2to3(&evt->selEntry);
    char text[QXELFMT_TEXT_SIZE];
    if (!readKey(evt, "String", text) || text[0] == '\0') {
        evt->szEventString[0] = '\0';
        return EVENT_WITHOUT_TEXT;
    }
    static_assert(sizeof text == sizeof evt->szEventString, "the event text fills szEventString");
    memcpy(evt->szEventString, text, sizeof text);
    return EVENT_WITH_TEXT;
}

EventTrapResult build_event_trap(const EvtStruct* evt, EventTrap* trap)
{
    char value[QXELFMT_TEXT_SIZE];
    if (readKey(evt, "SnmpTrap", value) && textToInt(value) == 0)
        return EVENT_TRAP_SUPPRESSED;
    if (!readKey(evt, "TrapID", value) || value[0] == '\0')
        return EVENT_TRAP_NO_ID;
    char* dot = strrchr(value, '.');
    if (dot == nullptr) {
        log(LOG_WARNING, "Malformed TrapID (%s)", value);
        return EVENT_TRAP_MALFORMED_ID;
    }
    trap->specific = textToInt(dot + 1);
    *dot = '\0';
    trap->enterprise = std::string(".") + value;
    if (trap->enterprise.size() > EVTTRAPD_ENTERPRISE_MAX)
        trap->enterprise.resize(EVTTRAPD_ENTERPRISE_MAX);

    for (CAttrValue& v : trap->vars)
        v = CAttrValue();
    int count = 0;
    if (QXELFMT_FormatEventToVarbind(evt, trap->vars, &count) != 0) {
        log(LOG_WARNING, "QXELFMT_FormatEventToVarbind() failed");
        return EVENT_TRAP_FORMAT_FAILED;
    }
    // The sender reads exactly `count` slots: never more than there are.
    if (count < 0)
        count = 0;
    if (count > QXELFMT_VARBIND_SLOTS)
        count = QXELFMT_VARBIND_SLOTS;
    trap->count = count;
    return EVENT_TRAP_READY;
}

bool send_event(const EvtStruct* evt)
{
    EventTrap trap;
    if (build_event_trap(evt, &trap) != EVENT_TRAP_READY)
        return false;
    // Every variable is named with the enterprise identifier itself. The
    // sender walks the destinations in file order and goes on after one
    // that fails; a re-read asked for meanwhile waits for the end of the walk.
    send_trap(trap.enterprise.c_str(), trap.enterprise.c_str(), GENERIC_ENTERPRISE_SPECIFIC,
              trap.specific, trap.count, trap.vars);
    return true;
}

NextEvent forward_next_event()
{
    EvtStruct evt;
    NextEvent next = read_next_event(&evt);
    if (next == EVENT_WITH_TEXT)
        send_event(&evt);
    return next;
}

void install_signal_handlers()
{
    const int signals[] = {SIGHUP, SIGTERM, SIGINT};
    for (int sig : signals) {
        if (!installOne(sig, sig == SIGHUP ? recordHangup : recordTerminate))
            log(LOG_WARNING, "Signal handler installation failed (%d)", errno);
    }
}

void handle_hangup()
{
    int sig = hangupSignal;
    if (sig == 0)
        return;
    // Cleared before the re-read, so that a SIGHUP during it asks for one more.
    hangupSignal = 0;
    log(LOG_INFO, "Signal %d received", sig);
    if (notifyListInUse)
        notifyListNeedUpdate = 1;
    else
        parse_trap_notification_file();
}

void sleep_for_events(unsigned seconds)
{
    // The signals stay blocked from the last look at the flags until pselect
    // waits: one that comes in between ends the wait instead of being missed
    // for a whole period. They are blocked only here, so that snmptrap,
    // started elsewhere, does not inherit a blocked mask.
    sigset_t handled, previous;
    sigemptyset(&handled);
    sigaddset(&handled, SIGHUP);
    sigaddset(&handled, SIGTERM);
    sigaddset(&handled, SIGINT);
    if (pthread_sigmask(SIG_BLOCK, &handled, &previous) != 0) {
        struct timespec ts = {static_cast<time_t>(seconds), 0};
        if (hangupSignal == 0 && terminateSignal == 0)
            nanosleep(&ts, nullptr);   // EINTR is the wake-up
        return;
    }
    sigset_t waitMask = previous;
    sigdelset(&waitMask, SIGHUP);
    sigdelset(&waitMask, SIGTERM);
    sigdelset(&waitMask, SIGINT);
    if (hangupSignal == 0 && terminateSignal == 0) {
        struct timespec ts = {static_cast<time_t>(seconds), 0};
        // -1 with EINTR is the wake-up we wait for, not an error.
        pselect(0, nullptr, nullptr, nullptr, &ts, &waitMask);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

int run_event_trap_daemon()
{
    while (terminateSignal == 0) {
        handle_hangup();
        if (terminateSignal != 0)
            break;
        // Records without text are consumed at once: only an empty log
        // makes the daemon wait, so they never hold back the next trap.
        if (forward_next_event() == NO_UNSEEN_EVENT)
            sleep_for_events(EVTTRAPD_SLEEP_SECONDS);
    }
    log(LOG_INFO, "Signal %d received", static_cast<int>(terminateSignal));
    return 0;
}

int evttrapd_main()
{
    if (!qxDaemonize())
        return 1;
    openlog("qxevttrapd", 0, LOG_DAEMON);
    setTrapSenderVariant(TRAP_SENDER_EVENT);
    install_signal_handlers();
    parse_trap_notification_file();
    int status = run_event_trap_daemon();
    closelog();
    return status;
}
