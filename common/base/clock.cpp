#include "clock.h"

namespace {

const int64_t kNsPerMs = 1000000;
const int64_t kNsPerSecond = 1000000000;

// Needs ns >= 0, as a negative remainder is no valid tv_nsec; 1500000000 gives 1 s and 500000000
// ns.
struct timespec toTimespec(int64_t ns)
{
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(ns / kNsPerSecond);
    ts.tv_nsec = static_cast<long>(ns % kNsPerSecond);
    return ts;
}

}   // namespace

int64_t monotonicNs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Widened before the multiplication, which would overflow a 32-bit time_t.
    return static_cast<int64_t>(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

int64_t monotonicMs()
{
    return monotonicNs() / kNsPerMs;
}

QxDeadline::QxDeadline(int64_t timeoutMs) : atNs(monotonicNs() + (timeoutMs > 0 ? timeoutMs : 0) * kNsPerMs) {}

int64_t QxDeadline::leftNs() const
{
    int64_t left = atNs - monotonicNs();
    return left > 0 ? left : 0;
}

struct timespec QxDeadline::left() const
{
    return toTimespec(leftNs());
}

struct timespec QxDeadline::at() const
{
    return toTimespec(atNs);
}
