// Shared set-up of the collector tests: a fixture root with the installed
// event specification file and records written through the library.
#ifndef QX_EVCTEST_H
#define QX_EVCTEST_H

#include "qxevtapi.h"
#include "qxevtsim.h"
#include "qxpaths.h"
#include "qxtest.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace evctest {

inline Sel record(uint8_t type, uint8_t number, uint8_t trigger, uint8_t data1, uint8_t data2, uint8_t data3,
                  uint32_t when)
{
    return qxevtsim::record(type, number, trigger, data1, data2, data3, 3, when);
}

inline void installSpec(const qxtest::FixtureRoot& root)
{
    root.write(kEventSpecFile, qxtest::readFile(QX_EVTSPEC_SOURCE));
}

inline void utc()
{
    setenv("TZ", "UTC", 1);
    tzset();
}

}   // namespace evctest

#endif
