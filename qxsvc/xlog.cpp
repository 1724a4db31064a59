#include "xlog.h"

#include "log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

void LogPrint(int nLevel, const char* szFormat, ...)
{
    char text[256];
    va_list args;
    va_start(args, szFormat);
    int n = vsnprintf(text, sizeof text, szFormat, args);
    va_end(args);
    if (n < 0)
        text[0] = '\0';
    // The finished text is data: a '%' in it must reach the log unchanged.
    log(nLevel, "%s", text);
    if (nLevel == LOG_CRIT)
        exit(1);
}
