// qxpfmsvc: counts the correctable-error records of the hardware event log
// per source and writes a predictive-failure record for a source that has
// produced too many of them.
#ifndef QX_PFMSVC_H
#define QX_PFMSVC_H

#include "suspects.h"

namespace qxpfm {

// The event log bookmark of this service.
extern const char kBookmark[];
// Pass result that stops the service: no memory for a new suspect.
const int kPassOutOfMemory = 9999;
// Seconds between passes; the first pass comes that long after the start.
const unsigned kPassSeconds = 30;

// One pass over the records not seen yet: counts them, writes the
// predictive records that fell due, drops expired suspects and writes the
// store when anything changed. 0, or kPassOutOfMemory.
int QueryEventLog(CSuspectList& list);

// Installs the handler for SIGHUP, SIGABRT, SIGINT, SIGQUIT and SIGTERM, in
// this order; logs the first failure and returns false.
bool InstallSignalHandlers();
// Logs each signal recorded since the last call; false once SIGTERM came.
bool HandleSignals();

// Sleeps a second at a time (a signal cuts the second short), runs a pass
// after every passSeconds of them, and returns when SIGTERM came or a pass
// failed.
void RunLoop(CSuspectList& list, unsigned passSeconds);

// The whole service; returns the exit status.
int ServiceMain();

}   // namespace qxpfm

#endif
