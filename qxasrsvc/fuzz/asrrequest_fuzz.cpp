// Fuzz target of the restart service's reading of requester datagrams.
// Input: records of one head byte (bit 7: the sender is unnamed, bits 0-6:
// the datagram's length) and that many bytes. The datagrams reach the check
// in turn, each taken change becoming the settings of the next, as in the
// kick loop; whatever they hold, the loop must be left with settings it can
// run with.
#include "asrparams.h"
#include "asrrequest.h"
#include "fuzzroot.h"
#include "log.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool runnable(const AsrSettings& s)
{
    return s.hwtimeout >= ASR_HWTIMEOUT_MIN && s.hwtimeout <= ASR_HWTIMEOUT_MAX && s.polltime >= 0 &&
           s.polltime < s.hwtimeout &&
           (s.action == ASR_ACTION_NONE || s.action == ASR_ACTION_RESET || s.action == ASR_ACTION_POWER_CYCLE);
}

int changes(const AsrSettings& a, const AsrSettings& b)
{
    return (a.hwtimeout != b.hwtimeout) + (a.polltime != b.polltime) + (a.action != b.action);
}

}   // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setLogSink(fuzzroot::quietSink);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    AsrSettings now = {ASR_HWTIMEOUT_DEFAULT, ASR_SWPOLLTIME_DEFAULT, ASR_ACTION_DEFAULT};
    size_t at = 0;
    while (at < size) {
        uint8_t head = data[at++];
        size_t length = head & 0x7f;
        if (length > size - at)
            length = size - at;
        std::string from = (head & 0x80) != 0 ? "" : "/tmp/asragt.fuzz";
        AsrSettings next = {-1, -1, -1};
        bool taken = asrCheckRequest(data + at, static_cast<int>(length), from, now, &next);
        if (!taken && changes(now, next) != 0)
            abort();   // a refused datagram changed something
        if (taken && (length != sizeof(AGT_MSG) || from.empty() || changes(now, next) > 1 || !runnable(next)))
            abort();   // the loop would run with what it cannot
        if (taken) {
            AGT_MSG msg;
            memcpy(&msg, data + at, sizeof msg);
            int32_t asked = msg.data.hwtimeout;
            int32_t got = msg.type == HWTIMEOUT_AGT_MSG    ? next.hwtimeout
                          : msg.type == SWPOLLTIME_AGT_MSG ? next.polltime
                          : msg.type == ACTION_AGT_MSG     ? next.action
                                                           : asked + 1;
            if (got != asked)
                abort();   // a change other than the one asked for
        }
        now = next;
        at += length;
    }
    return 0;
}
