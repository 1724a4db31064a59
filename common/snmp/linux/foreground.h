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

#endif
