#include "log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {
LogSink currentSink = syslogSink;
std::once_flag debugSwitchApplied;
}   // namespace

void applyLogDebugSwitch()
{
    // journald keeps debug lines by default: a walk must not flood it
    // unless someone asked for them.
    const char* value = getenv("QX_DEBUG");
    bool debug = value != nullptr && strcmp(value, "1") == 0;
    setlogmask(LOG_UPTO(debug ? LOG_DEBUG : LOG_INFO));
}

void syslogSink(int priority, const char* text)
{
    // The text is data: a '%' typed by a user must reach the log unchanged.
    syslog(priority, "%s", text);
}

void setLogSink(LogSink sink)
{
    currentSink = sink != nullptr ? sink : syslogSink;
}

void log(int level, const char* format, ...)
{
    std::call_once(debugSwitchApplied, applyLogDebugSwitch);
    // setlogmask(0) reads the mask without changing it; a sink installed by
    // a test sees exactly what syslog would keep.
    if ((setlogmask(0) & LOG_MASK(LOG_PRI(level))) == 0)
        return;
    char text[256];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0)
        text[0] = '\0';
    currentSink(level | LOG_DAEMON, text);
}

const char* typeToString(int level)
{
    switch (level) {
    case 7:
        return "DEBUG";
    case 6:
        return "INFO";
    case 4:
        return "WARN";
    case 3:
        return "ERROR";
    default:
        return "UNKNOWN";
    }
}
