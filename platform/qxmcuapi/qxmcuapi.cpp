/*
 * Simulates the management controller's device, event log information and OS watchdog on top of a
 * state file. The MMC_ calls need an earlier successful RetryMMC_OpenDevice in the same process,
 * while the state itself is shared between processes through mmc.state. The open, close and log
 * information calls just read that file; the watchdog calls go through update(), which locks,
 * loads, expires an overdue countdown, applies the change and stores the result. No timer runs in
 * the background: a countdown is a start time and a length, compared with the controller's clock
 * whenever update() runs.
 */
#include "qxmcuapi.h"
#include "qxmcusim.h"

#include "qxevtapi.h"
#include "qxevtsim.h"

#include "clock.h"
#include "lockfile.h"
#include "log.h"
#include "safefile.h"
#include "simstate.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <fcntl.h>
#include <unistd.h>

// mmc.state holds "present 0|1", "fail open,info,close,..." and "addTime N"
// (a reading of the controller's clock; absent: the newest record's time
// stamp as that clock shows it), the watchdog ("wd..." keys), the clock
// offset and the simulated machine's boots. Anything else is ignored, so
// the file stays readable by older copies of the library.

namespace {

const uint8_t SEL_VERSION = 0x51;             // IPMI 1.5/2.0 SEL
const uint8_t SEL_OPERATION_SUPPORT = 0x02;   // reserve SEL supported
const int SEL_RECORD_BYTES = 16;

// Counts nested opens: each successful open needs its own close, and calls are refused once the
// count is back at 0.
int openDepth = 0;   // the device is per process, like a file descriptor
int64_t (*clockSource)() = nullptr;
// Writers of the state wait at most this long for each other.
const int kStateLockMs = 5000;

// The words of the "fail" line. Reading and writing both use this table, so a new switch needs
// only one entry here.
const struct {
    int bit;
    const char* name;
} failureNames[] = {{qxmcusim::FAIL_OPEN, "open"},    {qxmcusim::FAIL_SEL_INFO, "info"},
                    {qxmcusim::FAIL_CLOSE, "close"},  {qxmcusim::FAIL_WD_GET, "wdget"},
                    {qxmcusim::FAIL_WD_SET, "wdset"}, {qxmcusim::FAIL_WD_RESET, "wdreset"}};

// Accepts a whole decimal number within low..high. On failure *out is left alone, so callers keep
// their earlier value.
bool parseNumber(const std::string& text, long long low, long long high, long long* out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtoll reports overflow only through errno, which it does not clear on success.
    errno = 0;
    long long v = strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < low || v > high)
        return false;
    *out = v;
    return true;
}

int makeStateDir()
{
    return qxsimstate::makeDirectories(qxevtsim::stateDir());
}

// The controller's clock shows local time: the moment given as its reading
// of that clock. Below one day a time counts from power-on, not a date, and
// stays as it is, as it does for a reading out of the clock's range.
uint32_t controllerClock(uint32_t moment)
{
    if (moment < 86400)
        return moment;
    time_t t = static_cast<time_t>(moment);
    struct tm local;
    if (localtime_r(&t, &local) == nullptr)
        return moment;
    // The local offset is added in 64 bits so that a result below 0 or above 32 bits can be seen.
    // At two hours east of UTC, 1000000 reads as 1007200.
    int64_t reading = static_cast<int64_t>(moment) + local.tm_gmtoff;
    return reading < 0 || reading > static_cast<int64_t>(UINT32_MAX) ? moment : static_cast<uint32_t>(reading);
}

// Unknown words add no bit. That also covers "none", which failureText() writes for an empty mask.
int parseFailures(const std::string& text)
{
    int mask = qxmcusim::FAIL_NONE;
    std::istringstream in(text);
    std::string word;
    while (std::getline(in, word, ',')) {
        for (const auto& n : failureNames) {
            if (word == n.name)
                mask |= n.bit;
        }
    }
    return mask;
}

// Joins the names with commas and without spaces, because load() takes the list as a single word.
std::string failureText(int mask)
{
    std::string text;
    for (const auto& n : failureNames) {
        if ((mask & n.bit) == 0)
            continue;
        if (!text.empty())
            text += ",";
        text += n.name;
    }
    return text.empty() ? "none" : text;
}

// Reads the state; an unreadable state is logged and counts as a failed call.
bool currentState(qxmcusim::State& state)
{
    int err = qxmcusim::load(state);
    if (err != 0) {
        log(LOG_WARNING, "management controller: cannot read %s (errno=%d)", qxmcusim::stateFile().c_str(), err);
        return false;
    }
    return true;
}

}   // namespace

namespace {

// The numeric keys of the state; a value out of its field's range is ignored.
void loadNumber(qxmcusim::State& state, const std::string& key, const std::string& value)
{
    qxmcusim::Watchdog& wd = state.watchdog;
    long long v = 0;
    // The quarter range for the millisecond values leaves headroom, so adding the clock or a
    // countdown to them and subtracting two such times cannot overflow 64 bits.
    const long long u8 = 0xFF, u16 = 0xFFFF, u32 = 0xFFFFFFFFll, big = INT64_MAX / 4;
    if (key == "wdProgrammed" && parseNumber(value, 0, 1, &v))
        wd.programmed = v != 0;
    else if (key == "wdRunning" && parseNumber(value, 0, 1, &v))
        wd.running = v != 0;
    else if (key == "wdUse" && parseNumber(value, 0, u8, &v))
        wd.use = static_cast<uint8_t>(v);
    else if (key == "wdAction" && parseNumber(value, 0, u8, &v))
        wd.action = static_cast<uint8_t>(v);
    else if (key == "wdPreTimeout" && parseNumber(value, 0, u8, &v))
        wd.preTimeout = static_cast<uint8_t>(v);
    else if (key == "wdFlags" && parseNumber(value, 0, u8, &v))
        wd.flags = static_cast<uint8_t>(v);
    else if (key == "wdInitial" && parseNumber(value, 0, u16, &v))
        wd.initial = static_cast<uint16_t>(v);
    else if (key == "wdStartedMs" && parseNumber(value, -big, big, &v))
        wd.startedMs = v;
    else if (key == "wdStoppedPresent" && parseNumber(value, 0, u16, &v))
        wd.stoppedPresent = static_cast<uint16_t>(v);
    else if (key == "wdResets" && parseNumber(value, 0, u32, &v))
        wd.resets = static_cast<uint32_t>(v);
    else if (key == "clockOffsetMs" && parseNumber(value, -big, big, &v))
        state.clockOffsetMs = v;
    else if (key == "boots" && parseNumber(value, 0, u32, &v))
        state.boots = static_cast<uint32_t>(v);
    else if (key == "expiries" && parseNumber(value, 0, u32, &v))
        state.expiries = static_cast<uint32_t>(v);
}

// The countdown of a running timer runs out at this controller time.
int64_t expiryMs(const qxmcusim::Watchdog& wd)
{
    // initial counts units of 100 ms: a timer started at 5000 with initial 600 runs out at 65000.
    // The cast widens the product before it is added.
    return wd.startedMs + static_cast<int64_t>(wd.initial) * 100;
}

}   // namespace

namespace qxmcusim {

std::string stateFile()
{
    return qxevtsim::stateDir() + "/mmc.state";
}

// Starts from the defaults, so a key that is absent or has an unusable value keeps its default and
// the rest of the file still counts.
int load(State& state)
{
    state = State();
    return qxsimstate::readKeyedState(stateFile(), [&state](const std::string& key, std::istream& fields) {
        std::string value;
        if (!(fields >> value))
            return;
        if (key == "present") {
            // Any word but "0" means present.
            state.present = value != "0";
        } else if (key == "fail") {
            state.failures = parseFailures(value);
        } else if (key == "addTime") {
            char* end = nullptr;
            errno = 0;
            unsigned long long v = strtoull(value.c_str(), &end, 10);
            // strtoull accepts a minus sign and wraps the value: "-18446744073709551615" would
            // come out as 1. Hence the separate look at the first character.
            if (errno == 0 && *end == '\0' && v <= 0xFFFFFFFFull && value[0] != '-') {
                state.fixedAddTime = true;
                state.addTime = static_cast<uint32_t>(v);
            }
        } else if (key == "lastReset") {
            // The reason may hold several words. The first is already in value, and the rest of
            // the line, with its leading space, completes it: "watchdog" plus " hard reset".
            std::string rest;
            std::getline(fields, rest);
            state.lastReset = value + rest;
        } else {
            loadNumber(state, key, value);
        }
    });
}

// Writes every field in the form load() reads, replacing the whole file, so keys that load()
// ignored are not carried over. Callers that change an existing state should go through update(),
// which holds the lock from load to store.
int store(const State& state)
{
    int err = makeStateDir();
    if (err != 0)
        return err;
    const Watchdog& wd = state.watchdog;
    std::ostringstream out;
    out << "present " << (state.present ? 1 : 0) << "\n"
        << "fail " << failureText(state.failures) << "\n";
    // Written only when fixed, since the mere presence of the key makes load() set fixedAddTime.
    if (state.fixedAddTime)
        out << "addTime " << state.addTime << "\n";
    out << "wdProgrammed " << (wd.programmed ? 1 : 0) << "\n"
        << "wdRunning " << (wd.running ? 1 : 0) << "\n"
        << "wdUse " << unsigned(wd.use) << "\n"
        << "wdAction " << unsigned(wd.action) << "\n"
        << "wdPreTimeout " << unsigned(wd.preTimeout) << "\n"
        << "wdFlags " << unsigned(wd.flags) << "\n"
        << "wdInitial " << wd.initial << "\n"
        << "wdStartedMs " << wd.startedMs << "\n"
        << "wdStoppedPresent " << wd.stoppedPresent << "\n"
        << "wdResets " << wd.resets << "\n"
        << "clockOffsetMs " << state.clockOffsetMs << "\n"
        << "boots " << state.boots << "\n"
        << "expiries " << state.expiries << "\n"
        << "lastReset " << state.lastReset << "\n";
    return safeRewrite(stateFile(), out.str());
}

// The controller's present time, either from the source given to setClock() or from the monotonic
// clock. The stored offset moves it without touching the source.
int64_t clockMs(const State& state)
{
    return (clockSource != nullptr ? clockSource() : monotonicMs()) + state.clockOffsetMs;
}

// Null goes back to the monotonic clock. The source belongs to this process and is not part of the
// stored state.
void setClock(int64_t (*now)())
{
    clockSource = now;
}

// Countdown left in units of 100 ms; a stopped timer reports the value it was stopped with.
uint16_t presentCountdown(const State& state, int64_t now)
{
    const Watchdog& wd = state.watchdog;
    if (!wd.running)
        return wd.stoppedPresent;
    int64_t left = expiryMs(wd) - now;
    if (left <= 0)
        return 0;
    // Rounds up, so a running timer shows 0 only once it is due: 59850 ms left gives 599, and 1 ms
    // left still gives 1. The cap below matters when the clock stands before the start time, which
    // makes more remain than was programmed.
    int64_t units = (left + 99) / 100;
    return static_cast<uint16_t>(units > 0xFFFF ? 0xFFFF : units);
}

// Ends a running countdown at once, whether or not its time has come; settle() is the variant that
// checks the time. False when no timer was running, with the state unchanged.
bool expire(State& state, int64_t now)
{
    Watchdog& wd = state.watchdog;
    if (!wd.running)
        return false;
    (void)now;
    wd.running = false;
    wd.stoppedPresent = 0;
    // The timer use selects the flag bit: use 4 sets 0x10. Flags of earlier expiries stay until
    // MMC_SetOSWatchdogTimer clears them.
    wd.flags = static_cast<uint8_t>(wd.flags | (1u << (wd.use & 7)));
    ++state.expiries;
    switch (wd.action & 7) {
    case 1:
        ++state.boots;
        state.lastReset = "watchdog hard reset";
        break;
    case 2:
        // A power down does not count as a boot, unlike the hard reset and the power cycle.
        state.lastReset = "watchdog power down";
        break;
    case 3:
        ++state.boots;
        state.lastReset = "watchdog power cycle";
        break;
    default:
        break;   // the flag alone records it
    }
    return true;
}

// Expires the countdown if it is due at now, the exact millisecond included. True tells the caller
// that the state changed and has to be stored.
bool settle(State& state, int64_t now)
{
    if (!state.watchdog.running || now < expiryMs(state.watchdog))
        return false;
    return expire(state, now);
}

void reboot(State& state, int64_t now)
{
    Watchdog& wd = state.watchdog;
    // Must come before running is cleared: afterwards presentCountdown() would return the old
    // stopped value instead of the time left.
    wd.stoppedPresent = presentCountdown(state, now);
    wd.running = false;
    ++state.boots;
    state.lastReset = "reboot";
}

// Changes the state under the lock: change gets the settled state and the controller time, and
// returns true when it modified something. Returns 0 or an errno. change is not called when the
// lock or the load fails, so results it sets count only after a 0. It must not call update()
// itself, which would wait for the lock held here.
int update(const std::function<bool(State& state, int64_t now)>& change)
{
    int err = makeStateDir();
    if (err != 0)
        return err;
    int fd = qxOpenLockFile(qxevtsim::stateDir() + "/mmc.lock", 0600);
    if (fd < 0)
        return errno;
    err = qxLockWithDeadline(fd, F_WRLCK, kStateLockMs, QxLockOwner::OpenFile);
    if (err == 0) {
        State state;
        err = load(state);
        if (err == 0) {
            // Taken after the lock was obtained, so time spent waiting for another writer counts
            // toward the countdown.
            int64_t now = clockMs(state);
            // An expiry is remembered separately from the change, so it is stored even when the
            // call itself changes nothing or is refused inside change.
            bool changed = settle(state, now);
            if (change(state, now))
                changed = true;
            if (changed)
                err = store(state);
        }
    }
    // Closing the descriptor also gives up the lock, on the error paths too.
    close(fd);
    return err;
}

int openCount()
{
    return openDepth;
}

}   // namespace qxmcusim

extern "C" {

// The count goes up only after all checks pass, so a failed open must not be paired with a close.
int RetryMMC_OpenDevice(void)
{
    qxmcusim::State state;
    if (!currentState(state))
        return MMC_ERR_IO;
    if (!state.present)
        return MMC_ERR_NO_DEVICE;
    if (state.failures & qxmcusim::FAIL_OPEN)
        return MMC_ERR_SIMULATED;
    ++openDepth;
    return MMC_SUCCESS;
}

int RetryMMC_CloseDevice(void)
{
    // Checked first, so a surplus close cannot take the count below 0.
    if (openDepth <= 0)
        return MMC_ERR_NOT_OPEN;
    --openDepth;   // a failed close still releases the device, as a failed close(2) does
    qxmcusim::State state;
    if (!currentState(state))
        return MMC_ERR_IO;
    if (state.failures & qxmcusim::FAIL_CLOSE)
        return MMC_ERR_SIMULATED;
    return MMC_SUCCESS;
}

// The caller's variables are written only after every check and log query has succeeded; a failed
// call leaves them as they were.
int MMC_GetSELInfo(uint8_t* version, uint16_t* entries, uint16_t* freeSpace, uint32_t* addTime, uint32_t* eraseTime,
                   uint8_t* operationSupport)
{
    if (version == nullptr || entries == nullptr || freeSpace == nullptr || addTime == nullptr ||
        eraseTime == nullptr || operationSupport == nullptr)
        return MMC_ERR_INVALID;
    if (openDepth <= 0)
        return MMC_ERR_NOT_OPEN;
    qxmcusim::State state;
    if (!currentState(state))
        return MMC_ERR_IO;
    if (!state.present)
        return MMC_ERR_NO_DEVICE;
    if (state.failures & qxmcusim::FAIL_SEL_INFO)
        return MMC_ERR_SIMULATED;

    int count = 0, freeSlots = 0;
    unsigned char erase[4] = {0, 0, 0, 0};
    if (QXEL_GetNumberOfEvents(&count) != QXEL_SUCCESS || QXEL_GetFreeSpace(&freeSlots) != QXEL_SUCCESS ||
        QXEL_GetEraseTime(erase) != QXEL_SUCCESS)
        return MMC_ERR_IO;
    // Stays 0 for an empty log, and controllerClock() passes 0 through unchanged because it is
    // below one day.
    uint32_t newest = 0;
    if (count > 0) {
        EvtStruct evt;
        // Entries are numbered from 0, so the last one is count - 1; its time stamp is taken as
        // the time of the latest addition.
        int rc = QXEL_ReadEventLogEntry(count - 1, &evt);
        if (rc == QXEL_SUCCESS)
            newest = evt.selEntry.timestamp;
        else if (rc != QXEL_ERR_NOT_FOUND)   // cleared meanwhile: an empty log
            return MMC_ERR_IO;
    }
    // Free space is reported in bytes, 16 for each free record. The 16-bit field is full from 4096
    // free records on (65536 bytes), hence the cap at 0xFFFF.
    long bytes = static_cast<long>(freeSlots) * SEL_RECORD_BYTES;
    *version = SEL_VERSION;
    *entries = static_cast<uint16_t>(count > 0xFFFF ? 0xFFFF : count);
    *freeSpace = static_cast<uint16_t>(bytes > 0xFFFF ? 0xFFFF : bytes);
    *addTime = state.fixedAddTime ? state.addTime : controllerClock(newest);
    *eraseTime = controllerClock(static_cast<uint32_t>(erase[0]) | static_cast<uint32_t>(erase[1]) << 8 |
                                 static_cast<uint32_t>(erase[2]) << 16 | static_cast<uint32_t>(erase[3]) << 24);
    *operationSupport = SEL_OPERATION_SUPPORT;
    return MMC_SUCCESS;
}

// The watchdog calls: the state is settled at the present controller time
// first, so a countdown that ran out before the call has expired, as it
// would have on the controller.
namespace {

// Runs op on the settled state when the device is open and the call is not
// switched to fail; the call's result.
int watchdogCall(int failure, const std::function<int(qxmcusim::State&, int64_t, bool*)>& op)
{
    if (openDepth <= 0)
        return MMC_ERR_NOT_OPEN;
    int rc = MMC_SUCCESS;
    int err = qxmcusim::update([&](qxmcusim::State& state, int64_t now) {
        if (!state.present) {
            rc = MMC_ERR_NO_DEVICE;
            return false;
        }
        if (state.failures & failure) {
            rc = MMC_ERR_SIMULATED;
            return false;
        }
        bool changed = false;
        rc = op(state, now, &changed);
        return changed;
    });
    // A failed lock, load or store outranks rc: even if op succeeded, its change may not have been
    // saved.
    if (err != 0) {
        log(LOG_WARNING, "management controller: cannot update %s (errno=%d)", qxmcusim::stateFile().c_str(), err);
        return MMC_ERR_IO;
    }
    return rc;
}

}   // namespace

int MMC_GetOSWatchdogTimer(uint8_t* timerUse, uint8_t* timerAction, uint8_t* preTimeout, uint8_t* expirationFlags,
                           uint16_t* initialCountdown, uint16_t* presentCountdown)
{
    if (timerUse == nullptr || timerAction == nullptr || preTimeout == nullptr || expirationFlags == nullptr ||
        initialCountdown == nullptr || presentCountdown == nullptr)
        return MMC_ERR_INVALID;
    // Only reads, so the changed flag is left alone and the file is rewritten just when settling
    // found an expiry.
    return watchdogCall(qxmcusim::FAIL_WD_GET, [&](qxmcusim::State& state, int64_t now, bool*) {
        // The reported use keeps bit 7 and the three use bits of the programmed byte; the running
        // bit comes from the live state instead.
        const qxmcusim::Watchdog& wd = state.watchdog;
        *timerUse = static_cast<uint8_t>((wd.use & 0x87) | (wd.running ? MMC_WATCHDOG_RUNNING : 0));
        *timerAction = wd.action;
        *preTimeout = wd.preTimeout;
        *expirationFlags = wd.flags;
        *initialCountdown = wd.initial;
        *presentCountdown = qxmcusim::presentCountdown(state, now);
        return MMC_SUCCESS;
    });
}

// Programs the timer and leaves it stopped, even if it was running; MMC_ResetOSWatchdogTimer
// starts the countdown.
int MMC_SetOSWatchdogTimer(uint8_t timerUse, uint8_t timerAction, uint8_t preTimeout, uint8_t expirationFlagsClear,
                           uint16_t initialCountdown)
{
    // The low three bits carry the value: uses 1 to 5 and actions 0 to 3 pass. This check comes
    // before any access to the state, so a refused call neither settles nor stores anything.
    unsigned use = timerUse & 7u, action = timerAction & 7u;
    // Reserved uses and actions are refused, as the controller does.
    if (use == 0 || use > 5 || action > 3)
        return openDepth <= 0 ? MMC_ERR_NOT_OPEN : MMC_ERR_BAD_FIELD;
    return watchdogCall(qxmcusim::FAIL_WD_SET, [&](qxmcusim::State& state, int64_t, bool* changed) {
        qxmcusim::Watchdog& wd = state.watchdog;
        wd.programmed = true;
        wd.running = false;
        wd.use = timerUse;
        wd.action = timerAction;
        wd.preTimeout = preTimeout;
        // A 1 bit clears the matching flag: flags 0x12 with a clear mask of 0x10 leave 0x02.
        wd.flags = static_cast<uint8_t>(wd.flags & ~expirationFlagsClear);
        wd.initial = initialCountdown;
        // Until the first reset, a query shows the full countdown instead of what an earlier run
        // left over.
        wd.stoppedPresent = initialCountdown;
        *changed = true;
        return MMC_SUCCESS;
    });
}

int MMC_ResetOSWatchdogTimer(void)
{
    return watchdogCall(qxmcusim::FAIL_WD_RESET, [&](qxmcusim::State& state, int64_t now, bool* changed) {
        qxmcusim::Watchdog& wd = state.watchdog;
        // An expiry or a reboot stops the timer but leaves it programmed, so a later reset starts
        // it again without a new set call.
        if (!wd.programmed)
            return static_cast<int>(MMC_ERR_WATCHDOG_UNSET);
        wd.running = true;
        // Moving the start time restarts the full countdown: with initial 600 the timer is due
        // 60000 ms after the latest reset.
        wd.startedMs = now;
        ++wd.resets;
        *changed = true;
        return static_cast<int>(MMC_SUCCESS);
    });
}

}   // extern "C"
