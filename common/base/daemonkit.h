// What every daemon of the suite is made of: its start, its signals and the
// sleep between two rounds of work.
//
// Signals only record themselves: the kit's handler sets the signal's flag
// (and, when asked, one flag of the daemon's own) and nothing else; the
// daemon's loop reads the flags and acts. The sleep ends as soon as a handled
// signal is pending, also one that arrived just before the sleep began.
#ifndef QX_DAEMONKIT_H
#define QX_DAEMONKIT_H

#include <csignal>
#include <initializer_list>
#include <sys/types.h>

// ------------------------------------------------------------------ start

// The exit status of a daemon that ends because its hardware is absent
// (sysexits' EX_UNAVAILABLE): its unit lists it so that the service manager
// does not start it again and again.
enum { QX_EXIT_NO_HARDWARE = 69 };

// The running flag of every daemon: 1 from the start, cleared by the signals
// that stop the daemon (qxStopOnSignal) or by the daemon itself.
extern volatile sig_atomic_t qxDaemonRunning;

struct QxDaemonStart {
    explicit QxDaemonStart(const char* name) : identity(name) {}

    // The syslog identity (no options, facility LOG_DAEMON), also the name in
    // the lock's messages.
    const char* identity;
    // The file mode mask of the daemon.
    mode_t mask = 022;
    // The single-instance lock file below the root prefix; none when null.
    // A detached start with a lock waits until the daemon holds it: the
    // starting process exits 0 then, 1 when another daemon holds it.
    const char* lockPath = nullptr;
    // The starting process stays until qxDaemonReady (exit status 0) or the
    // daemon's end before it (exit status 1).
    bool reportStart = false;
};

// Detaches unless QX_FOREGROUND=1 (descriptors 0..2 on /dev/null, setsid,
// chdir "/"), sets the mask, opens syslog and takes the instance lock in the
// process that stays, so that a detached start leaves exactly one daemon.
// False when the daemon must end with status 1 (the detach failed, or the
// lock is held or unusable: logged).
bool qxStartDaemon(const QxDaemonStart& start);

// The daemon has started: a starting process that waits exits with status 0.
// Nothing otherwise.
void qxDaemonReady();

// Takes the single-instance lock at path (below the root prefix) for the
// rest of the process's life. False, logged, when another daemon holds it
// ("error: IDENTITY is already running\n") or the file cannot serve as a lock.
bool qxClaimInstance(const char* identity, const char* path);

// ---------------------------------------------------------------- signals

enum : unsigned {
    // System calls interrupted by a handled signal resume (SA_RESTART). The
    // sleep ends whatever this flag says.
    QX_SIGNAL_RESTART = 1u,
    // The signals stay blocked except while qxSleep waits, so that one
    // arriving during a round of work is delivered in the next sleep. Child
    // processes inherit the blocked mask: not for daemons that run commands.
    QX_SIGNAL_HOLD = 2u,
};

// Called for a signal whose handler could not be installed, with errno;
// true to go on with the next signal of the list.
typedef bool (*QxSignalFailure)(int sig, int error);

// Installs the kit's handler (empty mask) for each signal, in the order
// given. False when any installation failed; failed, when given, is told of
// each failure and decides whether the rest are installed.
bool qxHandleSignals(std::initializer_list<int> signals, unsigned flags = 0, QxSignalFailure failed = nullptr);

// Ignores the signals, for a daemon that guards the machine and must outlive
// a stray SIGHUP. False when any of them failed.
bool qxIgnoreSignals(std::initializer_list<int> signals);

// When sig arrives the handler also clears qxDaemonRunning.
void qxStopOnSignal(int sig);

// When sig arrives the handler also stores value into *flag (a flag the
// daemon's interface names, such as its running flag). A null flag stops it.
void qxSignalAlsoSets(int sig, volatile sig_atomic_t* flag, sig_atomic_t value);

// What the handler does: records sig (for tests that play a signal without
// sending one).
void qxRecordSignal(int sig);

// sig came and has not been taken since.
bool qxSignalPending(int sig);
// As qxSignalPending, and forgets it.
bool qxTakeSignal(int sig);
// Any handled signal is pending.
bool qxAnySignalPending();
// Forgets every recorded signal.
void qxClearSignals();

// Takes the signals of a service that only notes SIGHUP, SIGINT, SIGQUIT and
// SIGABRT in its log ("sighup", ...) and stops on SIGTERM: true when SIGTERM
// came, logged as the stop.
bool qxTakeNotedSignals();

// "SIGHUP", "SIGTERM", ...; "unknown" for a signal without a name here.
const char* qxSignalName(int sig);

// ------------------------------------------------------------------ sleep

// Waits up to seconds; returns at once when a handled signal is pending, and
// early when one arrives or another signal interrupts the wait (EINTR is a
// wake-up). The signal mask is as before when it returns. True when a handled
// signal is pending at the end.
bool qxSleep(unsigned seconds);

#endif
