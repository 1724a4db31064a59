#include "socketfile.h"

#include <sys/stat.h>
#include <unistd.h>

bool qxNoteSocketFile(const char* path, QxSocketFile& file)
{
    file = QxSocketFile();
    struct stat st;
    if (path == nullptr || lstat(path, &st) != 0 || !S_ISSOCK(st.st_mode))
        return false;
    file.device = st.st_dev;
    file.inode = st.st_ino;
    file.owner = getpid();
    return true;
}

void qxRemoveSocketFile(const char* path, QxSocketFile& file)
{
    struct stat st;
    if (path != nullptr && file.owner == getpid() && lstat(path, &st) == 0 && S_ISSOCK(st.st_mode) &&
        st.st_dev == file.device && st.st_ino == file.inode)
        unlink(path);
    file = QxSocketFile();
}
