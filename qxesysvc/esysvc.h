// The event-log synchronisation service: sorts the library's software
// events once at start and synchronises the log every 30 seconds.
#ifndef QX_ESYSVC_H
#define QX_ESYSVC_H

#include <csignal>

// Cleared by SIGINT and SIGTERM.
extern volatile sig_atomic_t& running;

// Seconds between two synchronisations.
const unsigned ESYSVC_PERIOD_SECONDS = 30;

// SIGHUP, SIGINT, SIGQUIT, SIGABRT and SIGTERM only record themselves (SIGINT
// and SIGTERM also clear running); a failure is logged and the set-up goes
// on with the next signal.
void install_signal_handlers();
// Clears running.
void daemon_termination();
// Logs "Signal NAME received" once for every signal recorded since the
// last call. Signal handlers never log themselves.
void logReceivedSignals();
// False once running is cleared: the service then ends with status 0.
bool checkpoint();

// Waits up to the given seconds; a handled signal cuts the wait short.
void esysvcSleep(unsigned seconds);

// The service's work after its start: QXEL_SortSoftEvents once, then
// QXEL_SyncEventLog every period until running is cleared. sleeper is the
// wait between two cycles (esysvcSleep in the program). Returns the exit
// status.
int esysvcMainloop(void (*sleeper)(unsigned seconds));

#endif
