// What the component registration library and the entity agent share about
// the component file: where it is, the one lock every change takes, and
// which texts may go into it.
#ifndef QX_COMPFILE_H
#define QX_COMPFILE_H

#include <cstddef>
#include <string>

// How long a change waits for another writer of the component file. The
// entity agent holds snmpd while it waits.
enum { kComponentLockMs = 3000 };

// The component file, through the root prefix.
std::string componentFilePath();

// Holds the lock of the component file for its lifetime. Every
// read-modify-write of the file (a registration, an update, an agent's set)
// runs under it, so two writers never lose each other's change.
class ComponentFileLock {
public:
    ComponentFileLock();
    ~ComponentFileLock();
    ComponentFileLock(const ComponentFileLock&) = delete;
    ComponentFileLock& operator=(const ComponentFileLock&) = delete;
    // False when the lock file could not be opened or the lock not be had in time.
    bool held() const { return locked; }

private:
    int fd = -1;
    bool locked = false;
};

// May these bytes be stored as a value of the component file? No CR, LF or
// NUL (a value is one line, read back up to its first NUL), no leading "["
// (the line would read as a section header), at most maxLength bytes.
bool componentTextAcceptable(const char* bytes, size_t length, size_t maxLength);

#endif
