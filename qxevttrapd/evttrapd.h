// The event trap daemon: forwards every record of the hardware event log
// that it has not seen yet as one SNMPv1 trap to each destination of
// /usr/qxserver/etc/qxtraps.cfg, as the event specification file describes
// the record's kind.
#ifndef QX_EVTTRAPD_H
#define QX_EVTTRAPD_H

#include "qxelfmt.h"
#include "qxevtapi.h"
#include "trapvar.h"

#include <string>

// Bookmark under which the event log library remembers what this daemon has read.
extern const char EVTTRAPD_BOOKMARK[];

// Seconds between two looks at the log while it holds nothing new.
const unsigned EVTTRAPD_SLEEP_SECONDS = 30;

// Longest enterprise text: "." and at most 126 characters of the trap identifier.
const size_t EVTTRAPD_ENTERPRISE_MAX = 127;

enum NextEvent {
    NO_UNSEEN_EVENT,      // nothing new, or the log cannot be read just now
    EVENT_WITHOUT_TEXT,   // a record was consumed, but its kind has no event text
    EVENT_WITH_TEXT       // evt holds the record (format 3) and its text in szEventString
};

// Reads the next unseen record under EVTTRAPD_BOOKMARK into evt, converted
// to event message format 3, with the "String" text of its kind.
NextEvent read_next_event(EvtStruct* evt);

// What one record becomes.
enum EventTrapResult {
    EVENT_TRAP_READY,          // a trap is to be sent
    EVENT_TRAP_SUPPRESSED,     // SnmpTrap reads as 0
    EVENT_TRAP_NO_ID,          // no TrapID, or an empty one
    EVENT_TRAP_MALFORMED_ID,   // TrapID without a dot (logged)
    EVENT_TRAP_FORMAT_FAILED   // the variables could not be formatted (logged)
};

struct EventTrap {
    std::string enterprise;   // "." and the trap identifier; also names every variable
    int specific = 0;         // the specific trap number (the generic one is always 6)
    int count = 0;            // slots of vars in use
    CAttrValue vars[QXELFMT_VARBIND_SLOTS];
};

// Decides the trap of a record read by read_next_event.
EventTrapResult buildEventTrap(const EvtStruct* evt, EventTrap* trap);

// Sends the record's trap to every destination, one after the other; a
// destination that fails does not keep the trap from the others. False when
// the record yields no trap.
bool send_event(const EvtStruct* evt);

// Reads one unseen record and sends its trap, if it has one.
NextEvent forwardNextEvent();

// SIGHUP, SIGTERM and SIGINT only record themselves (the daemon kit's flags),
// acted upon by the main loop: SIGHUP re-reads the destinations, SIGTERM or
// SIGINT ends the loop after the record in hand. A failure is logged and the
// daemon goes on without that handler.
void install_signal_handlers();

// Carries out a pending SIGHUP: logs it and re-reads the destination file.
void handleHangup();

// Waits up to `seconds`, or until a handled signal is pending; a signal that
// comes just before the wait still cuts it short.
void sleepForEvents(unsigned seconds);

// The daemon's work after its start: forwards records until SIGTERM or
// SIGINT, sleeping only when no unseen record is left. Returns the exit status.
int runEventTrapDaemon();

// The whole program: detach (unless QX_FOREGROUND=1), open syslog, run.
int evttrapdMain();

#endif
