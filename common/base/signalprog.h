// Signals to the suite's own programs by name. A name alone would reach any
// process that calls itself so; the executable is what makes it ours.
#ifndef QX_SIGNALPROG_H
#define QX_SIGNALPROG_H

// Sends sig to every process, other than the caller, whose /proc/PID/exe is
// the program called name in the directory of the caller's own executable
// (the suite's programs are installed side by side). PIDs 0 and 1 and
// negative ones are never signalled. Returns how many processes received
// the signal; 0 when the caller's executable cannot be read or the name is
// not a plain file name.
int qxSignalProgram(const char* name, int sig);

// Sends sig to the one process pid (a recorded PID) under the same rule:
// only when pid is above 1, is not the caller and its /proc/PID/exe is the
// program called name beside the caller's executable. True when sent.
bool qxSignalProgramPid(long pid, const char* name, int sig);

#endif
