// Logging shared by the agents and the daemons built on the runtime.
#ifndef QX_LOG_H
#define QX_LOG_H

#include <syslog.h>

// Formats the message (cut at 255 characters) and hands it to the sink with
// the daemon facility added to level.
void log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Debug lines are kept only when the environment holds QX_DEBUG=1: the one
// switch of every program, applied to the process's log mask (setlogmask),
// which syslog and log() both honour. log() applies it on its first call;
// calling this again re-reads the environment.
void applyLogDebugSwitch();

// Name of a syslog severity: "DEBUG", "INFO", "WARN", "ERROR" or "UNKNOWN".
const char* typeToString(int level);

// The sink receives the full priority (facility | level) and the finished
// text. The default sink is syslog; in-process tests install their own.
typedef void (*LogSink)(int priority, const char* text);
void setLogSink(LogSink sink);   // nullptr restores syslog
void syslogSink(int priority, const char* text);

#endif
