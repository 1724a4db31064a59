// A disk library for the service's unit tests: cages held in memory, and the
// arguments of the calls the service makes, so that a test sees what reached
// the library. The firmware and flash starts do not run a worker; a test
// ends them through the registered callbacks.
#ifndef QX_CAGSVC_FAKEHDD_H
#define QX_CAGSVC_FAKEHDD_H

#include "qxhddapi.h"

#include <mutex>
#include <string>
#include <vector>

struct FakeHdd {
    std::vector<CageInfoType> cages;
    ErrorType discoverResult = 0;
    ErrorType ledResult = 0;     // 0: the bay must exist, else this result
    ErrorType startResult = 0;   // result of the flash and firmware starts
    Index readiness = 0;
    ErrorType readinessResult = 0;

    // What the calls received.
    std::vector<std::string> calls;
    std::string image;
    DoneCallBackType* flashCallback = nullptr;
    DoneCallBackType* firmwareCallback = nullptr;
};

extern FakeHdd g_fakeHdd;
// Held by every call of the stand-in: tests whose service runs on a thread
// of its own take it to read or change g_fakeHdd.
extern std::mutex g_fakeHddLock;

CageInfoType fakeCage(uint16_t address, std::vector<uint8_t> targets);

#endif
