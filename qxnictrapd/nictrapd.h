// The NIC trap daemon: owns the NIC parameters block, samples the interfaces
// on every tick and, once per processing period, sends a threshold trap for
// each test that fires.
#ifndef QX_NICTRAPD_H
#define QX_NICTRAPD_H

#include <csignal>

class SharedMemory;
class Semaphore;
class NICParameters;
struct NICParametersInfo;

// The enterprise of every NIC trap, also the name of both of its variables.
#define NIC_TRAP_ENTERPRISE ".1.3.6.1.4.1.47319.2.23"

enum {
    nicRxErrorTrap = 16385,
    nicTxErrorTrap = 16386,
    nicUtilizationTrap = 16397
};

// The program's shared objects, built by main.
extern SharedMemory* shm_parm;
extern Semaphore* sem_parm;
extern NICParameters* nic_parm;
extern NICParametersInfo* pnic_parm_info;

// Pending signals, recorded by signal_handler and acted on by the loop.
extern volatile sig_atomic_t pendingHangup, pendingInterrupt, pendingQuit, pendingAbort, pendingTerminate;

// Refuses a second daemon: holds an exclusive lock on the daemon's lock file
// for the life of the process. False (logged) when another daemon holds it.
// The lock is this process's own, not its children's: the daemon claims it
// after detaching.
bool claimDaemonLock();

// Checks the shared objects and puts interface 0's name into the block.
bool preparingNICParameters();

void install_signal_handlers();
void signal_handler(int signo);

// One tick: the block goes to vznicagt.cfg and the interfaces are listed
// again; when elapsed has reached period, the threshold tests run and the
// error baselines advance.
void processingNICParametersGroup(long long period, long long elapsed);

// The schedule of the checks, in seconds, wide enough for every setting the
// block accepts: the period of a processing setting in minutes (60 s when it
// is not positive), and elapsed after a tick of secs (0 once a check ran).
long long nicCheckPeriod(int minutes);
long long nicNextElapsed(long long elapsed, long long period, int secs);

// Carries out pending signal work. Returns -1 to go on, or the exit status
// after a SIGTERM released the shared objects.
int handlePendingSignals();

// The loop. sleeper waits the given seconds (a signal may cut it short);
// maxTicks < 0 runs until SIGTERM. Returns the exit status.
typedef void (*TickSleeper)(int seconds);
int runNicTrapLoop(TickSleeper sleeper, int maxTicks);

// Waits seconds, returning early when a signal arrives.
void sleepSeconds(int seconds);

int nictrapd_main();

#endif
