/*
 * Polls the hardware event log about once a second and runs the shutdown program for a request
 * stamped later than the start time. sdownReadStartTime comes first: it takes the controller's
 * last addition time and converts it to the clock of the records. That value goes to
 * sdown_mainloop and on to sdownPollOnce, which compares it with each request. Signals only leave
 * a pending mark, which stopSignal reads between the steps.
 */
#include "sdnsvc.h"

#include "childrun.h"
#include "daemonkit.h"
#include "log.h"
#include "qxmcuapi.h"
#include "qxpaths.h"
#include "rootpath.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

const char SDNSVC_BOOKMARK[] = "qxsdnsvc.cfg";

int stopSignal()
{
    // SIGTERM wins when both are pending.
    return qxSignalPending(SIGTERM) ? SIGTERM : qxSignalPending(SIGINT) ? SIGINT : 0;
}

void install_signal_handlers()
{
    qxHandleSignals({SIGINT, SIGTERM}, 0, [](int sig, int error) {
        log(LOG_WARNING, "%s Signal handler installation failed (%d)", qxSignalName(sig), error);
        return true;
    });
    qxIgnoreSignals({SIGHUP});
}

void terminate_execution()
{
    log(LOG_INFO, "Signal %s received\n", qxSignalName(stopSignal()));
    log(LOG_WARNING, "service exiting...\n");
}

long QXSdnsvc_ConvertHWLogTime(long t)
{
    QXELPrint("   Converting SEL time (0x%.8x) to GMT\n", static_cast<unsigned>(t));
    // Below one day the controller counts from power-on: not a date.
    if (t < 86400)
        return t;
    // The controller's clock shows local time: its reading, broken down as
    // if it were UTC, is the local wall-clock time, which mktime turns into
    // the moment. The first mktime only learns whether daylight saving time
    // applies then, so that the second one reads the wall clock right.
    time_t reading = static_cast<time_t>(t);
    struct tm wall;
    if (gmtime_r(&reading, &wall) == nullptr)
        return t;
    // A copy, because mktime rewrites its argument: in summer it would move the hour of wall
    // itself. With Central European time, a reading of 1700003600 is 23:13:20 on the wall and
    // becomes 1700000000.
    struct tm probe = wall;
    if (mktime(&probe) == static_cast<time_t>(-1))
        return t;
    wall.tm_isdst = probe.tm_isdst;
    time_t moment = mktime(&wall);
    return moment == static_cast<time_t>(-1) ? t : static_cast<long>(moment);
}

bool IsShutdownEvent(EvtStruct evt)
{
    const Sel& s = evt.selEntry;
    if (s.sensorType != 0xC9)
        return false;
    int offset = s.eventData1 & 0x0F;
    if (offset != 7 && offset != 8)
        return false;
    // Trigger and version count only as a pair: version 3 with 0xE7 is no request.
    return (s.eventVersion == 2 && s.eventTrigger == 0xE7) || (s.eventVersion == 3 && s.eventTrigger == 0x6F);
}

int DoShutdown()
{
    std::string program = qxPath(kShutdownProgram);
    ChildResult run = qxRunChild(kShutdownProgram, {program, "-t", "15", "-r", "now"});
    // Checked first, since -1 is no wait status that the macros below could take apart.
    if (run.waitStatus == -1) {
        log(LOG_WARNING, "%s %s (errno=%d)", run.outcome == ChildOutcome::Lost ? "cannot wait for" : "cannot start",
            program.c_str(), run.error);
        return -1;
    }
    int status = run.waitStatus;
    // A child ended by signal 9 gives 137.
    int result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (result != 0)
        log(LOG_WARNING, "%s -t 15 -r now failed (status %d)", program.c_str(), result);
    return result;
}

void sdown_sleep(int milliseconds)
{
    // The caller reads the flags after it.
    qxSleep(static_cast<unsigned>(milliseconds / 1000));
}

int sdownReadStartTime(uint32_t* startTime)
{
    if (RetryMMC_OpenDevice() != MMC_SUCCESS) {
        log(LOG_WARNING, "RetryMMC_OpenDevice() failed\n");
        return QX_EXIT_NO_HARDWARE;
    }
    uint8_t version = 0, support = 0;
    uint16_t entries = 0, freeSpace = 0;
    uint32_t addTime = 0, eraseTime = 0;
    if (MMC_GetSELInfo(&version, &entries, &freeSpace, &addTime, &eraseTime, &support) != MMC_SUCCESS) {
        log(LOG_WARNING, "MMC_GetSELInfo() failed\n");
        RetryMMC_CloseDevice();
        return 1;
    }
    *startTime = static_cast<uint32_t>(QXSdnsvc_ConvertHWLogTime(static_cast<long>(addTime)));
    // The start time is already stored here, so callers must go by the return value.
    if (RetryMMC_CloseDevice() != MMC_SUCCESS) {
        log(LOG_WARNING, "RetryMMC_CloseDevice() failed\n");
        return 1;
    }
    return 0;
}

bool sdownPollOnce(uint32_t startTime)
{
    EvtStruct evt;
    if (QXEL_ReadNextUnseenEvent(&evt, SDNSVC_BOOKMARK) != QXEL_SUCCESS)
        return false;
    // A record stamped exactly at the start time counts as old.
    if (!IsShutdownEvent(evt) || evt.selEntry.timestamp <= startTime)
        return false;
    sdown_sleep(1000);
    if (stopSignal() != 0)
        return false;   // being stopped: no reboot on the way out
    // The result is dropped: true means that the command was tried, not that it worked.
    DoShutdown();
    return true;
}

int sdown_mainloop(uint32_t startTime)
{
    while (stopSignal() == 0) {
        sdownPollOnce(startTime);
        // Without this second check, a signal that came during the poll would wait for another
        // sleep.
        if (stopSignal() != 0)
            break;
        sdown_sleep(1000);
    }
    terminate_execution();
    return 0;
}
