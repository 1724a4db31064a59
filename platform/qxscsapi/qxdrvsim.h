// The simulated drive bus shared by the SCSI library (libqxscsapi) and the
// hot-swap cage library (libqxhswapi): adapters, units (disks and enclosure
// processors), cages and their bays, in one state file below
// $QX_ROOT/var/qxserver/platform/ that every process sees, with a trace of
// the calls that tests and the qxplatform tool read.
#ifndef QX_QXDRVSIM_H
#define QX_QXDRVSIM_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qxdrvsim {

std::string stateFile();   // drives.state: "key field=value ..." lines
std::string traceFile();   // drives.trace: one line per traced call
std::string lockFile();    // drives.lock: guards both files
// The last image a drive received: drives.fw-A-C-T.bin.
std::string imageFile(unsigned adapter, unsigned channel, unsigned target);

struct Adapter {
    uint32_t type = 0, number = 0;   // what ScsiMapAdapter maps from
    uint32_t cls = 0, channels = 1;
    std::string name, brand, driver, bios;
};

// One drive slot of an enclosure processor: the target id of the drive it
// holds (128: no drive bay) and the three status bytes the processor keeps
// for it (status: 0x01 normal, 0x02 failure, 0x40 warning, 0x80 undetermined).
// A slot reads inserted while a disk sits at its target on the enclosure's
// adapter and channel.
struct Slot {
    uint32_t target = 128;
    uint32_t status = 1, reserved1 = 0, reserved2 = 0;
};

struct Unit {
    uint32_t adapter = 0, channel = 0, target = 0;   // adapter: index into adapters
    uint32_t deviceType = 0;                         // 0 disk, 3 processor
    bool present = true;
    uint32_t vendor = 0, sizeMB = 0, volumes = 0, raid = 0, raidState = 0, readiness = 0, letters = 0;
    std::string fwRev, serial, product, dateCode;
    std::string logPage;       // log page 0x32 as raw bytes
    uint32_t imageBytes = 0;   // size of the last firmware image received
    // Enclosure processors: fans, power supplies and drive slots.
    uint32_t fans = 0, supplies = 0;
    std::vector<Slot> slots;
};

struct Bay {
    uint32_t target = 0, location = 0;
    uint32_t light = 0;   // the bay's power light level, as last set
};

struct Cage {
    uint32_t address = 0, adapter = 0, channel = 0, type = 0;
    std::vector<Bay> bays;
};

struct State {
    std::vector<Adapter> adapters;
    std::vector<Unit> units;   // the bus's order
    std::vector<Cage> cages;
    std::vector<std::string> failing;   // names of calls that fail (see failureNames)
    uint32_t passMs = 20;               // duration of one exercise pass
    uint32_t stopCount = 0;             // bumped by every stop of an exercise
};

// The calls a failure switch can break, as qxplatform names them.
const std::vector<std::string>& failureNames();
bool failing(const State& state, const char* call);

// The unit at an address, or null.
Unit* findUnit(State& state, uint32_t adapter, uint32_t channel, uint32_t target);
// Does a present disk sit in the slot of the enclosure?
bool slotInserted(const State& state, const Unit& enclosure, const Slot& slot);
// "normal", "failure", "warning", "undetermined" or a mix ("failure+warning").
std::string slotStateName(uint32_t status);

// A missing file is an empty bus. Return 0 or an errno.
int load(State& state);
int store(const State& state);
// Loads, lets change alter the state and stores it, all under the lock.
// change returns false to leave the file as it was.
int update(const std::function<bool(State&)>& change);
// Reads the state under the lock.
int read(State& state);

// Appends one line to the trace (under the lock).
int trace(const std::string& line);
int readTrace(std::vector<std::string>& lines);
int clearTrace();
// Stores the image a drive received (under the lock).
int storeImage(unsigned adapter, unsigned channel, unsigned target, const uint8_t* bytes, uint32_t count);

}   // namespace qxdrvsim

#endif
