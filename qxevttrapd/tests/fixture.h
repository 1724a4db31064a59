// What the event trap daemon's tests share: the event specification file of
// this tree with a few kinds of the tests' own, and record helpers.
#ifndef QX_EVTTRAPD_TEST_FIXTURE_H
#define QX_EVTTRAPD_TEST_FIXTURE_H

#include "qxevtapi.h"
#include "qxtest.h"

#include <string>

namespace evttest {

// The enterprise of every trap of the shipped file.
extern const char ENTERPRISE[];

// Sensor type of the tests' own kinds (trigger 0x6F), by offset:
//   0 no TrapID             1 empty TrapID            2 TrapID without a dot
//   3 TrapID ending in "."  4 SnmpTrap is a word      5 SnmpTrap=2
//   6 huge specific number  7 empty String            8 overlong enterprise
const unsigned char TEST_SENSOR = 0xF0;
const unsigned char SENSOR_SPECIFIC = 0x6F;

// The trap identifier of offset 8, without its specific number.
std::string overlongIdentifier();

// Copies the shipped file to /usr/qxserver/etc/evtspec.cfg and appends the
// tests' kinds.
void installEventSpec(const qxtest::FixtureRoot& root);

Sel record(unsigned char sensorType, unsigned char sensorNumber, unsigned char trigger, unsigned char data1,
           unsigned char data2 = 0, unsigned char data3 = 0, unsigned char version = 3);

// QXEL_WriteEvent, 0 on success.
int write(const Sel& sel, const char* text = nullptr);

// Was exactly this text logged at this level (the daemon facility added)?
bool logged(int level, const std::string& text);
// Number of captured lines at warning level.
int warnings();

}   // namespace evttest

#endif
