#include "qxmcuapi.h"
#include "qxmcusim.h"

#include "qxevtapi.h"
#include "qxevtsim.h"

#include "log.h"
#include "safefile.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <sys/stat.h>

// mmc.state holds "present 0|1", "fail open,info,close" and "addTime N"
// (a reading of the controller's clock; absent: the newest record's time
// stamp as that clock shows it). Anything else is ignored, so
// the file stays readable by older copies of the library.

namespace {

const uint8_t SEL_VERSION = 0x51;           // IPMI 1.5/2.0 SEL
const uint8_t SEL_OPERATION_SUPPORT = 0x02; // reserve SEL supported
const int SEL_RECORD_BYTES = 16;

int openDepth = 0;   // the device is per process, like a file descriptor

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
    int64_t reading = static_cast<int64_t>(moment) + local.tm_gmtoff;
    return reading < 0 || reading > static_cast<int64_t>(UINT32_MAX) ? moment : static_cast<uint32_t>(reading);
}

int parseFailures(const std::string& text)
{
    int mask = qxmcusim::FAIL_NONE;
    std::istringstream in(text);
    std::string word;
    while (std::getline(in, word, ',')) {
        if (word == "open")
            mask |= qxmcusim::FAIL_OPEN;
        else if (word == "info")
            mask |= qxmcusim::FAIL_SEL_INFO;
        else if (word == "close")
            mask |= qxmcusim::FAIL_CLOSE;
    }
    return mask;
}

std::string failureText(int mask)
{
    std::string text;
    const struct { int bit; const char* name; } names[] = {
        {qxmcusim::FAIL_OPEN, "open"}, {qxmcusim::FAIL_SEL_INFO, "info"}, {qxmcusim::FAIL_CLOSE, "close"}};
    for (const auto& n : names) {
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

} // namespace

namespace qxmcusim {

std::string stateFile()
{
    return qxevtsim::stateDir() + "/mmc.state";
}

int load(State& state)
{
    state = State();
    std::string text;
    int err = readWholeFile(stateFile(), text);
    if (err == ENOENT)
        return 0;
    if (err != 0)
        return err;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key, value;
        if (!(fields >> key >> value))
            continue;
        if (key == "present") {
            state.present = value != "0";
        } else if (key == "fail") {
            state.failures = parseFailures(value);
        } else if (key == "addTime") {
            char* end = nullptr;
            errno = 0;
            unsigned long long v = strtoull(value.c_str(), &end, 10);
            if (errno == 0 && *end == '\0' && v <= 0xFFFFFFFFull && value[0] != '-') {
                state.fixedAddTime = true;
                state.addTime = static_cast<uint32_t>(v);
            }
        }
    }
    return 0;
}

int store(const State& state)
{
    std::string dir = qxevtsim::stateDir();
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/')
            continue;
        if (mkdir(dir.substr(0, pos).c_str(), 0755) != 0 && errno != EEXIST)
            return errno;
    }
    std::ostringstream out;
    out << "present " << (state.present ? 1 : 0) << "\n"
        << "fail " << failureText(state.failures) << "\n";
    if (state.fixedAddTime)
        out << "addTime " << state.addTime << "\n";
    return safeRewrite(stateFile(), out.str());
}

int openCount()
{
    return openDepth;
}

} // namespace qxmcusim

extern "C" {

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

int MMC_GetSELInfo(uint8_t* version, uint16_t* entries, uint16_t* freeSpace, uint32_t* addTime,
                   uint32_t* eraseTime, uint8_t* operationSupport)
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
    uint32_t newest = 0;
    if (count > 0) {
        EvtStruct evt;
        int rc = QXEL_ReadEventLogEntry(count - 1, &evt);
        if (rc == QXEL_SUCCESS)
            newest = evt.selEntry.timestamp;
        else if (rc != QXEL_ERR_NOT_FOUND)   // cleared meanwhile: an empty log
            return MMC_ERR_IO;
    }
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

} // extern "C"
