// The one monotonic clock of the suite. Every time-out is measured against a
// deadline on it: a signal that ends a wait early, or a change of the wall
// clock, neither shortens nor lengthens the wait.
#ifndef QX_CLOCK_H
#define QX_CLOCK_H

#include <cstdint>
#include <ctime>

// Milliseconds and nanoseconds since an arbitrary point (CLOCK_MONOTONIC).
int64_t monotonicMs();
int64_t monotonicNs();

// A point on the monotonic clock that a wait must not pass.
class QxDeadline {
public:
    // timeoutMs from now; a negative time-out counts as 0.
    explicit QxDeadline(int64_t timeoutMs);

    bool passed() const { return leftNs() == 0; }
    // What is left, never negative.
    int64_t leftNs() const;
    int64_t leftMs() const { return (leftNs() + 999999) / 1000000; }
    // What is left, for calls that take a relative time-out (semtimedop, ppoll).
    struct timespec left() const;
    // The deadline itself, for calls that take an absolute CLOCK_MONOTONIC time.
    struct timespec at() const;

private:
    int64_t atNs;
};

#endif
