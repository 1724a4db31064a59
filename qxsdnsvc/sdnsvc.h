// The shutdown service: reboots the server in order when the hardware event
// log receives a shutdown request event logged after the service started.
#ifndef QX_SDNSVC_H
#define QX_SDNSVC_H

#include "qxevtapi.h"

#include <csignal>
#include <cstdint>

// Bookmark under which the event log remembers what this service has read.
extern const char SDNSVC_BOOKMARK[];   // "qxsdnsvc.cfg"

// The SIGTERM or SIGINT received, 0 while none came.
int stopSignal();

// SIGINT and SIGTERM only record themselves (a failure is logged and the
// service goes on); SIGHUP is ignored, so that a stray one cannot end the
// service that guards the orderly restart.
void install_signal_handlers();

// Logs the signal received and "service exiting...".
void terminate_execution();

// The controller's time of the last event-log addition, a reading of its
// local-time clock, as the same moment in the records' clock (UTC seconds).
// A value below 86400 counts from power-on and is kept as it is.
long QXSdnsvc_ConvertHWLogTime(long t);

// Sensor type 0xC9, offset 7 or 8, and format 2 with trigger 0xE7 or
// format 3 with trigger 0x6F.
bool IsShutdownEvent(EvtStruct evt);

// Runs "/sbin/shutdown -t 15 -r now" (below the root prefix) by argument
// vector and waits for it. Returns its exit status, 128 + N when signal N
// ended it, -1 when it could not be started. A failure is logged.
int DoShutdown();

// Sleeps the whole seconds in ms; a handled signal cuts the sleep short.
void sdown_sleep(int milliseconds);

// Reads the start time from the controller. 0; QX_EXIT_NO_HARDWARE (the
// exit status) when the controller cannot be opened; 1 when it cannot be
// read or closed (logged).
int sdownReadStartTime(uint32_t* startTime);

// Takes one unseen record; runs the shutdown when it is a shutdown request
// stamped after startTime (after a 1-second pause). True when it ran it.
bool sdownPollOnce(uint32_t startTime);

// Polls once a second until SIGINT or SIGTERM; returns the exit status (0).
int sdown_mainloop(uint32_t startTime);

#endif
