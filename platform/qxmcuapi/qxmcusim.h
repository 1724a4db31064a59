// Controls of the simulated management controller that no program of the
// suite calls: the qxplatform tool and the tests use them to set the
// controller up and to break it.
#ifndef QX_QXMCUSIM_H
#define QX_QXMCUSIM_H

#include <cstdint>
#include <string>

namespace qxmcusim {

// $QX_ROOT/var/qxserver/platform/mmc.state: "key value" lines.
std::string stateFile();

// Failure switches: while set, that call fails with MMC_ERR_SIMULATED.
enum Failure { FAIL_NONE = 0, FAIL_OPEN = 1, FAIL_SEL_INFO = 2, FAIL_CLOSE = 4 };

struct State {
    bool present = true;        // false: no controller, every open fails
    int failures = FAIL_NONE;
    bool fixedAddTime = false;  // true: addTime below instead of the newest record's
    uint32_t addTime = 0;       // as the controller's local-time clock reads
};

// A missing file is the default state. Return 0 or an errno.
int load(State& state);
int store(const State& state);

// Opens of this process not yet closed.
int openCount();

} // namespace qxmcusim

#endif
