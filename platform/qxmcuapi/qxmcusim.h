// Controls of the simulated management controller that no program of the
// suite calls: the qxplatform tool and the tests use them to set the
// controller up and to break it.
#ifndef QX_QXMCUSIM_H
#define QX_QXMCUSIM_H

#include <cstdint>
#include <functional>
#include <string>

namespace qxmcusim {

// $QX_ROOT/var/qxserver/platform/mmc.state: "key value" lines.
std::string stateFile();

// Failure switches: while set, that call fails with MMC_ERR_SIMULATED.
enum Failure {
    FAIL_NONE = 0,
    FAIL_OPEN = 1,
    FAIL_SEL_INFO = 2,
    FAIL_CLOSE = 4,
    FAIL_WD_GET = 8,     // MMC_GetOSWatchdogTimer ("wdget")
    FAIL_WD_SET = 16,    // MMC_SetOSWatchdogTimer ("wdset")
    FAIL_WD_RESET = 32   // MMC_ResetOSWatchdogTimer ("wdreset")
};

// The operating-system watchdog. Its countdown runs on the controller's
// clock (see clockMs) and is settled whenever the state is updated: a
// countdown that ran out meanwhile has expired at that moment.
struct Watchdog {
    bool programmed = false;   // set since power-on (a reset needs it)
    bool running = false;
    uint8_t use = 0;   // as set (bits 2..0 the use)
    uint8_t action = 0;
    uint8_t preTimeout = 0;
    uint8_t flags = 0;             // expiration flags
    uint16_t initial = 0;          // 100 ms units
    int64_t startedMs = 0;         // controller clock of the last reset, while running
    uint16_t stoppedPresent = 0;   // the present countdown while stopped
    uint32_t resets = 0;           // resets (kicks) since power-on
};

struct State {
    bool present = true;   // false: no controller, every open fails
    int failures = FAIL_NONE;
    bool fixedAddTime = false;   // true: addTime below instead of the newest record's
    uint32_t addTime = 0;        // as the controller's local-time clock reads
    Watchdog watchdog;
    int64_t clockOffsetMs = 0;   // added to the clock by "qxplatform mmc advance"
    // The simulated machine: its boots since the state began, the watchdog
    // expiries, and what ended the last boot ("none", "reboot", "watchdog
    // hard reset", "watchdog power cycle", "watchdog power down").
    uint32_t boots = 0;
    uint32_t expiries = 0;
    std::string lastReset = "none";
};

// The controller's clock in ms: the suite's monotonic clock (one for every
// process of the machine), or the clock a test installed, plus the offset.
int64_t clockMs(const State& state);
// In-process tests run the controller on a clock of their own; nullptr
// restores the monotonic clock.
void setClock(int64_t (*now)());

// The present countdown (100 ms units, rounded up) at controller time now.
uint16_t presentCountdown(const State& state, int64_t now);
// Applies an expiry that happened by controller time now: the action is
// carried out on the simulated machine, the flag of the timer's use is set
// and the timer stops. True when it expired.
bool settle(State& state, int64_t now);
// Expires a running watchdog now, as if its countdown had run out. False
// when it is not running.
bool expire(State& state, int64_t now);
// A reset of the machine that is not the watchdog's: one more boot, the
// watchdog stopped, its expiration flags kept.
void reboot(State& state, int64_t now);

// Reads the state under the controller's lock, settles it at the present
// controller time, lets change alter it and stores it when anything
// changed. Returns 0 or an errno; change returns true when it changed the state.
int update(const std::function<bool(State& state, int64_t now)>& change);

// A missing file is the default state. Return 0 or an errno.
int load(State& state);
int store(const State& state);

// Opens of this process not yet closed.
int openCount();

}   // namespace qxmcusim

#endif
