// Start and stop of the socket services (event collector, cage and tattoo
// services, trap receiver).
#ifndef QX_DAEMON_H
#define QX_DAEMON_H

#include <csignal>

// The service's running flag (the daemon kit's): true at start, cleared by
// SIGTERM and SIGINT.
extern volatile sig_atomic_t& g_bRunning;

// Goes to the background (unless QX_FOREGROUND=1), opens syslog under the
// program's identity with the daemon facility and takes the instance lock
// szLockPath (below the root prefix; none when null) before the service
// touches its socket. False when detaching failed or another instance runs
// (logged); the caller then writes "<identity>: error trying to go
// background\n" to standard error and exits with status 1.
bool Daemon(const char* szIdentity, const char* szLockPath);

// SIGTERM and SIGINT only clear g_bRunning (the daemon kit's handler); a
// failure is logged and the set-up goes on.
void InstallSignalHandlers();

#endif
