/*
 * Decides whether one datagram may change one of the kick loop's settings. Size and sender are
 * checked first, then the message type picks the value test. Time-out and poll time are each
 * tested against the other's current value. No state is kept between calls, so the caller may
 * still discard an accepted *next.
 */
#include "asrrequest.h"

#include "asrparams.h"
#include "log.h"

#include <cstring>

namespace {

// With a poll time of 400, a time-out of 300 is in range yet refused; the poll time must be
// lowered first.
bool validTimeout(int value, int polltime)
{
    return value >= ASR_HWTIMEOUT_MIN && value <= ASR_HWTIMEOUT_MAX && value > polltime;
}

bool validPollTime(int value, int hwtimeout)
{
    // Zero passes: the kick loop applies it, then ends.
    return value >= 0 && value < hwtimeout;
}

bool validAction(int value)
{
    return value == ASR_ACTION_NONE || value == ASR_ACTION_RESET || value == ASR_ACTION_POWER_CYCLE;
}

}   // namespace

bool asrCheckRequest(const void* data, int length, const std::string& from, const AsrSettings& now, AsrSettings* next)
{
    *next = now;
    // The answer goes back to the sender's own socket: an unnamed sender
    // could not receive it, and a datagram of another size is no request.
    AGT_MSG msg;
    if (data == nullptr || length != static_cast<int>(sizeof msg) || from.empty()) {
        log(LOG_WARNING, "asrKickTimer() - dropped a datagram of %d bytes from %s\n", length,
            from.empty() ? "an unnamed socket" : from.c_str());
        return false;
    }
    // Copied because data may not be aligned for an AGT_MSG; the size test above ensures a whole
    // message.
    memcpy(&msg, data, sizeof msg);
    int value = msg.data.hwtimeout;
    switch (msg.type) {
    case HWTIMEOUT_AGT_MSG:
        if (!validTimeout(value, now.polltime)) {
            log(LOG_WARNING, "asrKickTimer() - refused hwtimeout %d (%d..%d, above the poll time %d)\n", value,
                ASR_HWTIMEOUT_MIN, ASR_HWTIMEOUT_MAX, now.polltime);
            return false;
        }
        next->hwtimeout = value;
        return true;
    case SWPOLLTIME_AGT_MSG:
        if (!validPollTime(value, now.hwtimeout)) {
            log(LOG_WARNING, "asrKickTimer() - refused polltime %d (0 or below the hwtimeout %d)\n", value,
                now.hwtimeout);
            return false;
        }
        next->polltime = value;
        return true;
    case ACTION_AGT_MSG:
        if (!validAction(value)) {
            log(LOG_WARNING, "asrKickTimer() - refused action %d (0, 1 or 3)\n", value);
            return false;
        }
        next->action = value;
        return true;
    default:
        return false;   // NULL_MSG and unknown types: no answer, no change
    }
}
