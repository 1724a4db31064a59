#include "evttrapd.h"

#include "daemonkit.h"
#include "qxpaths.h"
#include "log.h"
#include "trapsend.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <syslog.h>

const char EVTTRAPD_BOOKMARK[] = "eventlog-qxevttrapd.cfg";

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
    int rc = QXELFMT_ReadKey(&evt->selEntry.sensorType, &evt->selEntry.eventTrigger, &evt->selEntry.eventData1, key,
                             value, &length);
    if (rc != 0) {
        value[0] = '\0';
        return false;
    }
    value[QXELFMT_TEXT_SIZE - 1] = '\0';
    return true;
}

// The signal that ends the loop, SIGTERM or SIGINT, or 0 while none came.
int terminatingSignal()
{
    return qxSignalPending(SIGTERM) ? SIGTERM : qxSignalPending(SIGINT) ? SIGINT : 0;
}

}   // namespace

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

EventTrapResult buildEventTrap(const EvtStruct* evt, EventTrap* trap)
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
    if (buildEventTrap(evt, &trap) != EVENT_TRAP_READY)
        return false;
    // Every variable is named with the enterprise identifier itself. The
    // sender walks the destinations in file order and goes on after one
    // that fails; a re-read asked for meanwhile waits for the end of the walk.
    send_trap(trap.enterprise.c_str(), trap.enterprise.c_str(), GENERIC_ENTERPRISE_SPECIFIC, trap.specific, trap.count,
              trap.vars, TRAP_SENDER_EVENT);
    return true;
}

NextEvent forwardNextEvent()
{
    EvtStruct evt;
    NextEvent next = read_next_event(&evt);
    if (next == EVENT_WITH_TEXT)
        send_event(&evt);
    return next;
}

void install_signal_handlers()
{
    // Library calls that wait on a lock resume after the handler; the poll
    // sleep is cut short whatever the restart flag says.
    qxHandleSignals({SIGHUP, SIGTERM, SIGINT}, QX_SIGNAL_RESTART, [](int, int error) {
        log(LOG_WARNING, "Signal handler installation failed (%d)", error);
        return true;
    });
}

void handleHangup()
{
    // Taken before the re-read, so that a SIGHUP during it asks for one more.
    if (!qxTakeSignal(SIGHUP))
        return;
    log(LOG_INFO, "Signal %d received", SIGHUP);
    if (notifyListInUse)
        notifyListNeedUpdate = 1;
    else
        parse_trap_notification_file(TRAP_SENDER_EVENT);
}

void sleepForEvents(unsigned seconds)
{
    // The signals are blocked only inside the sleep, so that snmptrap,
    // started elsewhere, does not inherit a blocked mask.
    qxSleep(seconds);
}

int runEventTrapDaemon()
{
    while (terminatingSignal() == 0) {
        handleHangup();
        if (terminatingSignal() != 0)
            break;
        // Records without text are consumed at once: only an empty log
        // makes the daemon wait, so they never hold back the next trap.
        if (forwardNextEvent() == NO_UNSEEN_EVENT)
            sleepForEvents(EVTTRAPD_SLEEP_SECONDS);
    }
    log(LOG_INFO, "Signal %d received", terminatingSignal());
    return 0;
}

int evttrapdMain()
{
    QxDaemonStart start("qxevttrapd");
    start.lockPath = kEventTrapdLock;
    if (!qxStartDaemon(start))
        return 1;
    install_signal_handlers();
    parse_trap_notification_file(TRAP_SENDER_EVENT);
    int status = runEventTrapDaemon();
    closelog();
    return status;
}
