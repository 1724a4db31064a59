// qxvcptrapd: once a minute, for every mounted fixed disk, a history sample
// when its sampling period has run out and a threshold test when its polling
// period has run out; a threshold crossed upwards becomes one record in the
// hardware event log, which the event trap daemon forwards as a trap.
#ifndef QX_VCPTRAPD_H
#define QX_VCPTRAPD_H

#include "SharedFile.h"
#include "drvinfo.h"
#include "qxevtapi.h"
#include "qxvolcap.h"

extern SharedFile sf;
// The drive list of the pass under way.
extern DrvInfo* pDriverInfo;

// The kinds of threshold event: eventData1 of the record.
enum { VCP_EVENT_LOW = 0x28, VCP_EVENT_WARNING = 0x21, VCP_EVENT_CRITICAL = 0x22 };

// Detaches (umask 022, descriptors 0..2 on /dev/null) and opens syslog;
// false when that fails.
bool daemon();
// SIGHUP, SIGINT, SIGQUIT, SIGABRT and SIGTERM only record themselves and
// are held back outside the sleep between passes; a failure is logged and
// the start goes on.
void install_signal_handlers();
// Removes the drive-name and run-state files, under the capacity lock.
void daemon_termination();
// Logs the signals received since the last call (SIGHUP, SIGQUIT and
// SIGABRT do nothing more). True after SIGINT or SIGTERM: the daemon then
// calls daemon_termination and ends with status 0.
bool handlePendingSignals();
// The wait between passes; a handled signal ends it at once, also one that
// arrived during the pass, when install_signal_handlers held it back.
void sleepBetweenPasses(int seconds);
// Unlock, close; returns the exit status 1.
int cleanExit();

// Capacity of drive i of pDriverInfo and the time: 0, or 1 when the
// capacity cannot be had.
int GetDrvSample(int i, drvSample* sample);
int AddToHistFile(const char* mountPoint, drvSample* sample);
// The threshold test: at most one event, latches set only for an event
// that reached the log, latches above the percentage cleared.
void EvaluateSendingTrap(const char* mountPoint, drvSample* sample, sharedInfo* shared, cfgInfo* cfg);
// Writes the event record with the mount point as its text; true when the
// event log took it.
bool SendTrap(const char* mountPoint, int pct, int kind, int threshold);
// The 16-byte record of a threshold event.
Sel buildCapacityEvent(int pct, int kind, int threshold);

// Steps 4.1 to 4.5 of a pass for every drive of pDriverInfo; the caller
// holds the lock. A drive whose run state cannot be read starts from a
// fresh one (and is skipped for the pass when even that cannot be stored);
// other file failures are logged and the pass goes on.
void processDrives();
// One pass: scan, lock, processDrives, unlock. False when the lock failed.
bool runPass();

int vcptrapdMain(int argc, char** argv);

#endif
