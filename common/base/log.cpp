/*
 * Formats each message into a fixed buffer and passes it to the one current sink, syslog by
 * default.
 */
#include "log.h"

#include <cstdarg>
#include <cstdio>

namespace {
LogSink currentSink = syslogSink;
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
    char text[256];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // After a failed format the buffer's contents are unreliable, so an empty text goes out.
    if (n < 0)
        text[0] = '\0';
    // Level 3 becomes 27, since LOG_DAEMON is 24.
    currentSink(level | LOG_DAEMON, text);
}

const char* typeToString(int level)
{
    switch (level) {
    case 7: return "DEBUG";
    case 6: return "INFO";
    case 4: return "WARN";
    case 3: return "ERROR";
    default: return "UNKNOWN";
    }
}
