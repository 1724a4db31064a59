// Logging of the service daemons.
#ifndef QX_XLOG_H
#define QX_XLOG_H

#include <syslog.h>

// Formats the message (cut at 255 characters) and logs it with the daemon
// facility through the runtime's log sink. Level 2 (LOG_CRIT) then ends the
// process with status 1.
void LogPrint(int nLevel, const char* szFormat, ...) __attribute__((format(printf, 2, 3)));

#endif
