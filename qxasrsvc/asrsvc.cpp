#include "asrsvc.h"

#include "asrparams.h"
#include "asrrequest.h"
#include "clock.h"
#include "daemonkit.h"
#include "log.h"
#include "qxmcuapi.h"
#include "qxpaths.h"
#include "rootpath.h"
#include "unixdgram.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <pthread.h>
#include <string>

// The daemon kit's running flag.
volatile sig_atomic_t& running = qxDaemonRunning;

namespace {

const uint8_t kTimerUse = MMC_WATCHDOG_USE_SMS_OS;
const uint16_t kStopCountdown = 6000;   // 600 s, programmed by every stop

int realWait(int fd, int seconds);
AsrWaitFunc waitForMessage = realWait;

// Waits with SIGINT and SIGTERM blocked except inside ppoll: a stop signal
// that arrives just before the wait ends it instead of being missed for a
// whole poll period. Any other wake-up (another signal, an error of the
// socket) waits on to the deadline, so the loop never spins.
int realWait(int fd, int seconds)
{
    sigset_t stops, previous;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, &previous);
    sigset_t waitMask = previous;
    sigdelset(&waitMask, SIGINT);
    sigdelset(&waitMask, SIGTERM);
    int ready = 0;
    QxDeadline deadline(static_cast<int64_t>(seconds < 0 ? 0 : seconds) * 1000);
    bool watchFd = fd >= 0;
    while (running && !deadline.passed()) {
        struct pollfd p;
        p.fd = fd;
        p.events = POLLIN;
        p.revents = 0;
        struct timespec left = deadline.left();
        int rc = ppoll(watchFd ? &p : nullptr, watchFd ? 1 : 0, &left, &waitMask);
        if (rc > 0 && (p.revents & POLLIN) != 0) {
            ready = 1;
            break;
        }
        if (rc > 0 || (rc < 0 && errno != EINTR))
            watchFd = false;   // a socket that cannot be waited on: the rest is a plain wait
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return ready;
}

// The socket's error text without its line feed, for a log line of our own.
std::string socketError(const UnixDgramSocket& sock)
{
    std::string text = sock.get_error();
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

bool logSignalFailure(int sig, int error)
{
    log(LOG_WARNING, "%s Signal handler installation failed (%d)", qxSignalName(sig), error);
    return true;
}

uint16_t countdownOf(int hwTimeout)
{
    return static_cast<uint16_t>(hwTimeout * 10);
}

// The stop on a signal: logged, the watchdog disarmed, status 0.
int stopOnSignal()
{
    log(LOG_INFO, "Signal %s received\n", qxSignalName(qxSignalPending(SIGINT) ? SIGINT : SIGTERM));
    StopMMCAsrTimer(ASR_ACTION_NONE);
    log(LOG_WARNING, "service exiting...\n");
    return 0;
}

// Stored values outside their ranges are not used: a time-out or poll time
// the kicks cannot beat would restart the server in a loop.
void keepInRange(int* hwTimeout, int* pollTime, int* maxCount, int* curCount)
{
    if (AsrUsableHWtimeout(*hwTimeout) != *hwTimeout) {
        log(LOG_WARNING, "main() - stored HWTimeout %d out of range [%d-%d], using %d\n", *hwTimeout, ASR_HWTIMEOUT_MIN,
            ASR_HWTIMEOUT_MAX, AsrUsableHWtimeout(*hwTimeout));
        *hwTimeout = AsrUsableHWtimeout(*hwTimeout);
    }
    if (AsrUsableSWpollTime(*pollTime, *hwTimeout) != *pollTime) {
        log(LOG_WARNING, "main() - stored SWPollTime %d not below the HW timeout %d, using %d\n", *pollTime, *hwTimeout,
            AsrUsableSWpollTime(*pollTime, *hwTimeout));
        *pollTime = AsrUsableSWpollTime(*pollTime, *hwTimeout);
    }
    if (*maxCount < ASR_MAXCOUNT_MIN || *maxCount > ASR_MAXCOUNT_MAX) {
        log(LOG_WARNING, "main() - stored MaxConsecutiveASR %d out of range [%d-%d], using %d\n", *maxCount,
            ASR_MAXCOUNT_MIN, ASR_MAXCOUNT_MAX, ASR_MAXCOUNT_DEFAULT);
        *maxCount = ASR_MAXCOUNT_DEFAULT;
    }
    if (*curCount < 0) {
        log(LOG_WARNING, "main() - stored CurConsecutiveASR %d is negative, using 0\n", *curCount);
        *curCount = 0;
    }
}

// The kernel's identity of this boot, "" when it cannot be read.
std::string bootId()
{
    std::string path = qxPath(kBootIdFile);
    FILE* f = fopen(path.c_str(), "re");
    if (f == nullptr)
        return "";
    char line[80];
    bool read = fgets(line, sizeof line, f) != nullptr;
    (void)fclose(f);   // read only
    if (!read)
        return "";
    std::string id(line);
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r'))
        id.pop_back();
    for (char c : id) {
        if (c <= ' ' || c > '~')
            return "";
    }
    return id;
}

int requestMaxAgeMs = ASR_REQUEST_MAX_AGE_MS;

// How long a datagram stamped on arrival has been queued; 0 when unknown.
int64_t queuedMs(const struct timespec& arrived)
{
    if (arrived.tv_sec == 0 && arrived.tv_nsec == 0)
        return 0;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return (static_cast<int64_t>(now.tv_sec) - arrived.tv_sec) * 1000 + (now.tv_nsec - arrived.tv_nsec) / 1000000;
}

}   // namespace

void asrSetRequestMaxAgeMs(int ms)
{
    requestMaxAgeMs = ms > 0 ? ms : ASR_REQUEST_MAX_AGE_MS;
}

void asrSetWait(AsrWaitFunc wait)
{
    waitForMessage = wait != nullptr ? wait : realWait;
}

void install_signal_handlers()
{
    qxStopOnSignal(SIGINT);
    qxStopOnSignal(SIGTERM);
    qxHandleSignals({SIGINT, SIGTERM}, 0, logSignalFailure);
    if (!qxIgnoreSignals({SIGHUP}))
        log(LOG_WARNING, "SIGHUP cannot be ignored (%d)", errno);
}

int openMMC()
{
    int rc = RetryMMC_OpenDevice();
    if (rc != 0)
        log(LOG_WARNING, "openMMC() - open mmc device failed (MMC error code = %d)\n", rc);
    return rc;
}

int closeMMC()
{
    int rc = RetryMMC_CloseDevice();
    if (rc != 0)
        log(LOG_WARNING, "closeMMC() - close mmc device failed (MMC error code = %d)\n", rc);
    return rc;
}

bool IsMMCMachine()
{
    if (openMMC() != 0)
        return false;
    return closeMMC() == 0;
}

int getMMCWatchdogParams(uint8_t* timerUse, uint8_t* action, uint8_t* preTimeout, uint8_t* flags, uint16_t* initial,
                         uint16_t* present)
{
    int rc = MMC_GetOSWatchdogTimer(timerUse, action, preTimeout, flags, initial, present);
    if (rc != 0) {
        log(LOG_WARNING, "MMC_GetOSWatchdogTimer() - failed (MMC error code = %d)\n", rc);
        return 0;
    }
    return 1;
}

int startMMCWatchdogTimer(uint8_t timerUse, uint8_t action, uint8_t preTimeout, uint8_t flagsClear, uint16_t countdown)
{
    int rc = MMC_SetOSWatchdogTimer(timerUse, action, preTimeout, flagsClear, countdown);
    if (rc != 0) {
        log(LOG_WARNING, "MMC_SetOSWatchdogTimer() - failed (MMC error code = %d)\n", rc);
        return rc;
    }
    rc = MMC_ResetOSWatchdogTimer();
    if (rc != 0)
        log(LOG_WARNING, "MMC_ResetOSWatchdogTimer() - failed (MMC error code = %d)\n", rc);
    return rc;
}

int CheckStartMMCAsrTimer(int hwTimeout, int maxConsAsr, int curConsAsr, int* action)
{
    uint8_t use = 0, programmed = 0, pre = 0, flags = 0;
    uint16_t initial = 0, present = 0;
    if (!getMMCWatchdogParams(&use, &programmed, &pre, &flags, &initial, &present))
        return 0;
    // The first start of a boot decides the count, and clears the flag that
    // told it; a later start in the same boot (a restart of the service)
    // finds the flag clear and keeps what the first one decided.
    const std::string boot = bootId();
    char counted[80];
    bool sameBoot = false;
    if (boot.empty())
        log(LOG_WARNING, "CheckStartMMCAsrTimer() - the boot identity %s cannot be read\n",
            qxPath(kBootIdFile).c_str());
    else
        sameBoot = AsrGetRegistryCountBoot(counted, sizeof counted) && boot == counted;
    int count = curConsAsr;
    uint8_t flagsClear = 0;
    if (flags & MMC_WATCHDOG_EXPIRED_SMS_OS) {
        flagsClear = MMC_WATCHDOG_EXPIRED_SMS_OS;
        if (!sameBoot) {
            // The previous boot ended by a watchdog expiry: one more in a row.
            count = curConsAsr < INT_MAX ? curConsAsr + 1 : curConsAsr;
            if (!AsrSetRegistryCurConsASR(count))
                return 0;
            if (!boot.empty())
                AsrSetRegistryCountBoot(boot.c_str());
        }
        // In the same boot the expiry either was counted by a start that did
        // not get to clear the flag, or restarted nothing: no boot to count.
    } else if (!sameBoot) {
        // A boot that no expiry ended breaks the row: one old expiry must
        // not keep the action suspended for every later hang.
        count = 0;
        if (curConsAsr != 0 && !AsrSetRegistryCurConsASR(0))
            log(LOG_WARNING, "CheckStartMMCAsrTimer() - CurConsecutiveASR could not be reset\n");
        if (!boot.empty())
            AsrSetRegistryCountBoot(boot.c_str());
    }
    if (maxConsAsr != 0 && count >= maxConsAsr)
        *action = ASR_ACTION_NONE;   // suspended for this boot
    return startMMCWatchdogTimer(kTimerUse, static_cast<uint8_t>(*action), 0, flagsClear, countdownOf(hwTimeout)) == 0;
}

int InitMMCAsrTimer(int hwTimeout, int maxConsAsr, int curConsAsr, int* action)
{
    if (openMMC() != 0)
        return 0;
    bool armed = CheckStartMMCAsrTimer(hwTimeout, maxConsAsr, curConsAsr, action) != 0;
    if (!armed)
        log(LOG_WARNING, "CheckStartMMCAsrTimer failed\n");
    bool closed = closeMMC() == 0;
    return armed && closed ? 1 : 0;
}

int KickMMCAsrTimer(int hwTimeout, int action)
{
    if (openMMC() != 0)
        return 0;
    int rc = startMMCWatchdogTimer(kTimerUse, static_cast<uint8_t>(action), 0, 0, countdownOf(hwTimeout));
    bool closed = closeMMC() == 0;
    return rc == 0 && closed ? 1 : 0;
}

int StopMMCAsrTimer(int action)
{
    if (openMMC() != 0)
        return 0;
    int rc = MMC_SetOSWatchdogTimer(kTimerUse, static_cast<uint8_t>(action), 0, 0, kStopCountdown);
    if (rc != 0)
        log(LOG_WARNING, "MMC_SetOSWatchdogTimer() - failed (MMC error code = %d)\n", rc);
    bool closed = closeMMC() == 0;
    return rc == 0 && closed ? 1 : 0;
}

namespace {

// A kick that changes nothing only restarts the countdown: a set stops the
// watchdog until its reset, and a service killed between the two, or a
// reset that fails after it, would leave a hung machine unguarded. A changed
// time-out or action, or a controller that lost its settings, gets a full kick.
bool kick(int hwtimeout, int action, int* programmedTimeout, int* programmedAction)
{
    if (hwtimeout == *programmedTimeout && action == *programmedAction) {
        if (openMMC() != 0)
            return false;
        int rc = MMC_ResetOSWatchdogTimer();
        bool closed = closeMMC() == 0;
        if (rc == 0)
            return closed;
        log(LOG_WARNING, "MMC_ResetOSWatchdogTimer() - failed (MMC error code = %d)\n", rc);
        if (rc != MMC_ERR_WATCHDOG_UNSET)
            return false;
    }
    if (!KickMMCAsrTimer(hwtimeout, action))
        return false;
    *programmedTimeout = hwtimeout;
    *programmedAction = action;
    return true;
}

}   // namespace

void asrKickTimer(int polltime, int hwtimeout, int action)
{
    // What the arming programmed.
    int programmedTimeout = hwtimeout, programmedAction = action;
    std::string path = qxPath(kAsrServiceSocket);
    UnixDgramSocket sock;
    // Arrivals are stamped so that a request queued while the service could
    // not run (stopped, starved) is told from a fresh one.
    bool listening = sock.create(path.c_str(), static_cast<int>(path.size() + 1)) && sock.set_nonblocking_mode() &&
                     sock.stampArrivals();
    if (!listening) {
        // Protection stays: the kicks go on, only the changes cannot come in.
        log(LOG_WARNING, "asrKickTimer() - %s\n", socketError(sock).c_str());
        log(LOG_WARNING, "asrKickTimer() - kicking on without taking parameter changes\n");
    }
    while (running) {
        kick(hwtimeout, action, &programmedTimeout, &programmedAction);
        if (!waitForMessage(listening ? sock.descriptor() : -1, polltime) || !running)
            continue;
        kick(hwtimeout, action, &programmedTimeout, &programmedAction);

        AGT_MSG msg;
        std::string from;
        struct timespec arrived;
        int n = sock.recv_from(&msg, sizeof msg, &from, &arrived);
        if (n == UDS_RECV_NONE)
            continue;
        if (n == UDS_RECV_ERROR) {
            log(LOG_WARNING, "asrKickTimer() - %s\n", socketError(sock).c_str());
            continue;
        }
        AsrSettings now = {hwtimeout, polltime, action};
        AsrSettings next = now;
        if (!asrCheckRequest(&msg, n, from, now, &next))
            continue;
        // A request takes effect only while its requester still waits for
        // the answer: one it gave up on was answered "nothing changed".
        // So a stale request is dropped, and a value is applied only once
        // its answer has reached the requester's socket.
        int64_t queued = queuedMs(arrived);
        if (queued > requestMaxAgeMs) {
            log(LOG_WARNING,
                "asrKickTimer() - dropped a request of %s queued for %lld ms: its requester has given up\n",
                from.c_str(), static_cast<long long>(queued));
            continue;
        }
        if (!sock.send_to(from.c_str(), ASR_SERVICE_ANSWER, ASR_SERVICE_ANSWER_SIZE)) {
            log(LOG_WARNING, "asrKickTimer() - %s\n", socketError(sock).c_str());
            log(LOG_WARNING, "asrKickTimer() - request of %s not applied: its requester is gone\n", from.c_str());
            continue;
        }
        hwtimeout = next.hwtimeout;
        polltime = next.polltime;
        action = next.action;
        if (msg.type == HWTIMEOUT_AGT_MSG)
            log(LOG_WARNING, "New hwtimeout = %d\n", hwtimeout);
        else if (msg.type == SWPOLLTIME_AGT_MSG)
            log(LOG_WARNING, "New polltime = %d\n", polltime);
        else
            log(LOG_WARNING, "New action = %d\n", action);
        if (polltime == 0)
            break;
    }
}

int asrServiceRun()
{
    install_signal_handlers();
    if (!running)
        return stopOnSignal();
    bool controller = IsMMCMachine();
    if (!controller)
        log(LOG_WARNING, "IsMMCMachine() - this is not an MMC machine\n");
    if (!running)
        return stopOnSignal();

    int hwTimeout = 0, pollTime = 0, action = 0, maxCount = 0, curCount = 0;
    if (!AsrGetAllParamsFromRegistry(&hwTimeout, &pollTime, &action, &maxCount, &curCount)) {
        log(LOG_WARNING, "main() - can\xb4t get ASR parameters in registry.\n");
        return 1;
    }
    keepInRange(&hwTimeout, &pollTime, &maxCount, &curCount);
    if (!running)
        return stopOnSignal();

    if (!InitMMCAsrTimer(hwTimeout, maxCount, curCount, &action)) {
        log(LOG_WARNING, "InitMMCAsrTimer() failed \n");
        StopMMCAsrTimer(ASR_ACTION_NONE);
        return controller ? 1 : QX_EXIT_NO_HARDWARE;
    }
    qxDaemonReady();
    if (!running)
        return stopOnSignal();

    if (pollTime <= 0)
        log(LOG_WARNING, "main() - SWPollTime %d: the watchdog is not kicked, the service ends\n", pollTime);
    if (pollTime > 0) {
        asrKickTimer(pollTime, hwTimeout, action);
        if (!running)
            return stopOnSignal();
    }
    StopMMCAsrTimer(ASR_ACTION_NONE);
    return 0;
}
