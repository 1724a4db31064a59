// Daemon start shared by every service of the suite.
#ifndef QX_FOREGROUND_H
#define QX_FOREGROUND_H

// True when QX_FOREGROUND=1: the daemon stays attached so that a test or a
// service manager owns its PID.
bool qxForeground();

// Detaches as a daemon of the suite does (fork, setsid, chdir "/", umask 022,
// closes descriptors 0..99 and reopens 0..2 on /dev/null), unless qxForeground().
// In the foreground only the umask is set. Returns false when fork or setsid failed.
bool qxDaemonize();

// qxDaemonize, except that the starting process stays until the daemon has
// started, so that its exit status tells whoever started it: 0 once the
// daemon calls qxDaemonStarted, 1 when the daemon ends before that. startFd
// receives the descriptor to report on (-1 in the foreground). Returns false,
// in the daemon, when setsid failed; when fork failed, in the starting process.
bool qxDaemonizeUntilStarted(int& startFd);
// Lets the starting process exit with status 0; nothing when startFd is -1.
void qxDaemonStarted(int& startFd);

#endif
