// The file of a bound AF_UNIX socket belongs to the process that bound it.
// Another process (a second start of the same daemon, a forked child) that
// removed it would leave the owner bound to a name nobody can reach.
#ifndef QX_SOCKETFILE_H
#define QX_SOCKETFILE_H

#include <sys/types.h>

struct QxSocketFile {
    dev_t device = 0;
    ino_t inode = 0;
    pid_t owner = -1;   // -1: nothing noted
};

// Notes the file that a bind of this process has just made at path. False
// (nothing noted) when it cannot be looked at.
bool qxNoteSocketFile(const char* path, QxSocketFile& file);

// Removes path only when it is still the file noted by this process, and
// forgets it.
void qxRemoveSocketFile(const char* path, QxSocketFile& file);

#endif
