// qxasrsvc, the restart service: arms the management controller's
// operating-system watchdog at every start, counts the boots that followed
// a watchdog expiry, and kicks the watchdog every SWPollTime seconds while
// it runs; between kicks it takes parameter changes from the restart agent
// on "/var/qxserver/kicktimer.socket". If the machine hangs the kicks stop
// and the controller restarts it after HWTimeout seconds.
#ifndef QX_ASRSVC_H
#define QX_ASRSVC_H

#include <csignal>
#include <cstdint>

// The daemon kit's running flag, cleared by SIGINT and SIGTERM.
extern volatile sig_atomic_t& running;

// SIGINT and SIGTERM clear running (a failed installation is logged and the
// start goes on); SIGHUP is ignored: its default action would end the
// service with the watchdog armed, and the server would restart.
void install_signal_handlers();

// The controller operations; each is bracketed by one open and one close.
// openMMC and closeMMC return the controller's code, the others 1 for
// success and 0 for failure unless said otherwise; failures are logged.
int openMMC();
int closeMMC();
bool IsMMCMachine();
int getMMCWatchdogParams(uint8_t* timerUse, uint8_t* action, uint8_t* preTimeout, uint8_t* flags, uint16_t* initial,
                         uint16_t* present);
// Set, then reset: the first non-zero controller code, or 0.
int startMMCWatchdogTimer(uint8_t timerUse, uint8_t action, uint8_t preTimeout, uint8_t flagsClear, uint16_t countdown);
// Arms the watchdog (see asrsvc.cpp). *action becomes 0 for this boot when
// the expiries in a row reached MaxConsecutiveASR.
int CheckStartMMCAsrTimer(int hwTimeout, int maxConsAsr, int curConsAsr, int* action);
int InitMMCAsrTimer(int hwTimeout, int maxConsAsr, int curConsAsr, int* action);
int KickMMCAsrTimer(int hwTimeout, int action);
// Programs action and 600 s without starting the countdown.
int StopMMCAsrTimer(int action);

// The kick loop: returns when running is cleared or a poll time of 0 arrives.
// Its kicks restart the countdown; only a changed time-out or action is
// programmed anew (KickMMCAsrTimer).
void asrKickTimer(int polltime, int hwtimeout, int action);

// The service after its daemon start: the exit status (0 after a stop by
// signal or poll time 0, 1 when the watchdog could not be armed,
// QX_EXIT_NO_HARDWARE when there is no controller to arm it on).
int asrServiceRun();

// The wait between two kicks: at most seconds for a datagram on fd (-1: no
// socket, just the wait); 1 when one is queued, 0 after the time-out or a
// stop signal. The real one sleeps, cut short only by SIGINT or SIGTERM;
// tests install one on their own clock (nullptr restores the real one).
typedef int (*AsrWaitFunc)(int fd, int seconds);
void asrSetWait(AsrWaitFunc wait);
// Tests wait less: the oldest request the loop takes, in ms (0 restores
// ASR_REQUEST_MAX_AGE_MS).
void asrSetRequestMaxAgeMs(int ms);

#endif
