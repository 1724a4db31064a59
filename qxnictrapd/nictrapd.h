// The NIC trap daemon: owns the NIC parameters block, samples the interfaces
// on every tick and, once per processing period, sends a threshold trap for
// each test that fires.
#ifndef QX_NICTRAPD_H
#define QX_NICTRAPD_H

#include "nictraps.h"

#include <csignal>

class SharedMemory;
class Semaphore;
class NICParameters;
struct NICParametersInfo;

// The program's shared objects, built by main.
extern SharedMemory* shm_parm;
extern Semaphore* sem_parm;
extern NICParameters* nic_parm;
extern NICParametersInfo* pnic_parm_info;

// The daemon's single-instance lock, below the root prefix: a second daemon
// is refused ("error: qxnictrapd is already running\n").
extern const char* const NICTRAPD_LOCK_PATH;

// Checks the shared objects and puts interface 0's name into the block.
bool preparingNICParameters();

// SIGHUP, SIGABRT, SIGINT, SIGQUIT and SIGTERM only record themselves (SIGHUP
// also sets notifyListNeedUpdate); a failure is logged and the start goes on.
void install_signal_handlers();

// One tick: the block goes to vznicagt.cfg and the interfaces are listed
// again; when elapsed has reached period, the threshold tests run and the
// error baselines advance.
void processingNICParametersGroup(long long period, long long elapsed);

// The schedule of the checks, in seconds, wide enough for every setting the
// block accepts: the period of a processing setting in minutes (60 s when it
// is not positive), and elapsed after a tick of secs (0 once a check ran).
long long nicCheckPeriod(int minutes);
long long nicNextElapsed(long long elapsed, long long period, int secs);

// Carries out the signals recorded since the last call. Returns -1 to go on, or the exit status
// after a SIGTERM released the shared objects.
int handlePendingSignals();

// The loop. sleeper waits the given seconds (a signal may cut it short);
// maxTicks < 0 runs until SIGTERM. Returns the exit status.
typedef void (*TickSleeper)(int seconds);
int runNicTrapLoop(TickSleeper sleeper, int maxTicks);

// Waits seconds, returning early when a handled signal arrives or is pending.
void sleepSeconds(int seconds);

int nictrapdMain();

#endif
