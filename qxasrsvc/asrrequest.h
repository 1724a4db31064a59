// The restart service's reading of one datagram from a requester: which
// parameter change it asks for, and whether the service may take it.
#ifndef QX_ASRREQUEST_H
#define QX_ASRREQUEST_H

#include <string>

// What the kick loop runs with.
struct AsrSettings {
    int hwtimeout;   // seconds
    int polltime;    // seconds between two kicks
    int action;      // 0, 1 or 3
};

// Checks one received datagram of length bytes, sent from the socket path
// from ("" for an unnamed sender, which could not be answered). True when it
// is a request the service takes: *next is then now with its one change.
// False, with the reason logged and *next as now, for a datagram of another
// size, an unnamed sender, a type that changes nothing or a value that the
// loop cannot run with (a time-out out of 300..1800 or not above the poll
// time, a poll time below 0 or not below the time-out, an action other than
// 0, 1 or 3).
bool asrCheckRequest(const void* data, int length, const std::string& from, const AsrSettings& now, AsrSettings* next);

#endif
