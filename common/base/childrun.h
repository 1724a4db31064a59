// Runs a program of the machine (snmptrap, shutdown, dmesg) by argument
// vector, never through a shell, and waits for it, at most for a time-out
// when one is given.
#ifndef QX_CHILDRUN_H
#define QX_CHILDRUN_H

#include <string>
#include <vector>

enum class ChildOutcome {
    Exited,       // the program ended by itself: see exitCode()
    Signalled,    // a signal ended it
    TimedOut,     // it ran past the time-out; killed with SIGKILL and reaped
    NotStarted,   // no child, or the program could not be executed (error)
    Lost          // the child could not be waited for (error)
};

struct ChildResult {
    ChildOutcome outcome = ChildOutcome::NotStarted;
    // The status waitpid gave (for a program that could not be executed:
    // that of the child's exit 127), -1 when there was none.
    int waitStatus = -1;
    // The errno of what failed, for NotStarted and Lost; 0 otherwise.
    int error = 0;

    // The program's exit status when it exited, -1 otherwise.
    int exitCode() const;
    // Exited with status 0.
    bool succeeded() const;
};

// Runs the program at qxPath(fixedPath) with argv as its argument vector
// (argv[0] included, as the program sees it) and the caller's environment.
// Descriptors 0 to 2 are valid in the child (/dev/null where the caller's
// are closed), every signal is unblocked there, and the caller's other
// descriptors stay its own as long as they are close-on-exec. EINTR never
// ends the wait. With timeoutMs > 0 the child is killed once that many
// milliseconds have passed since it started; 0 waits for as long as it runs.
ChildResult qxRunChild(const char* fixedPath, const std::vector<std::string>& argv, int timeoutMs = 0);

// As qxRunChild, with the program's standard output collected into *output:
// at most maxBytes of it, the rest is dropped. The output goes to an
// anonymous file while the program runs, so however much it writes, it never
// waits for the caller.
ChildResult qxRunChildOutput(const char* fixedPath, const std::vector<std::string>& argv, int timeoutMs,
                             std::string* output, size_t maxBytes);

#endif
