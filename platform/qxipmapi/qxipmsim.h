// Controls of the simulated IPMI controllers that no program of the suite
// calls: the qxplatform tool and the tests use them to set the controllers
// up and to break them.
#ifndef QX_QXIPMSIM_H
#define QX_QXIPMSIM_H

#include <cstdint>
#include <map>
#include <string>

namespace qxipmsim {

// $QX_ROOT/var/qxserver/platform/ipmi.state.
std::string stateFile();

// One controller on the bus: the structure version and the bytes after it
// of its Get Device ID answer, and whether its requests throw.
struct Controller {
    uint8_t structVersion = 10;
    uint8_t answer[12] = {0x00, 0x20, 0x01, 0x01, 0x00, 0x51, 0xBF, 0, 0, 0, 0, 0};
    bool throws = false;
};

struct State {
    bool failCreate = false;                     // CreateIPMController returns null
    std::map<uint8_t, Controller> controllers;   // by IPMB address
};

// A missing file is the default state (no controller). Return 0 or an errno.
int load(State& state);
int store(const State& state);

// Sets the firmware revision of a controller's answer: device revision
// (0..15), major (0..127) and minor (0..99, stored as two decimal digits).
void setFirmware(Controller& c, unsigned deviceRevision, unsigned major, unsigned minor);

}   // namespace qxipmsim

#endif
