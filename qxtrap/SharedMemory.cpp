/*
 * Finds or creates one System V segment under the key from nic_parm_key and maps it on demand. The
 * constructor obtains the id, attach and detach map and unmap the block, and destroy removes it.
 * Failures set a status of -1 and a text, which stay through later successes until the caller
 * resets the status.
 */
#include "SharedMemory.h"

#include "qxpaths.h"
#include "rootpath.h"

#include <sys/ipc.h>
#include <sys/shm.h>

key_t nic_parm_key()
{
    return ftok(qxPath(kNicShmKeyFile).c_str(), '1');
}

SharedMemory::SharedMemory(int size, int permission)
    : _shm_id(-1), _mode(nic_parm_key()), _buffer(nullptr), _buffer_size(size), _permission(permission), _error(0),
      _error_string("no errors")
{
    create();
}

// The segment belongs to the daemon: leaving a process never removes it.
SharedMemory::~SharedMemory() = default;

void SharedMemory::fail(const char* text)
{
    _error = -1;
    _error_string = text;
}

SharedMemory& SharedMemory::create()
{
    _shm_id = shmget(_mode, static_cast<size_t>(_buffer_size), _permission);
    if (_shm_id == -1)
        fail("shmget() failed");
    return *this;
}

SharedMemory& SharedMemory::attach()
{
    if (_buffer != nullptr)
        return *this;
    void* p = shmat(_shm_id, nullptr, 0);
    if (p == reinterpret_cast<void*>(-1)) {
        _buffer = nullptr;
        fail("shmat() failed");
    } else {
        _buffer = p;
    }
    return *this;
}

SharedMemory& SharedMemory::detach()
{
    if (_buffer == nullptr)
        return *this;
    if (shmdt(_buffer) == -1)
        fail("shmdt() failed");
    _buffer = nullptr;
    return *this;
}

SharedMemory& SharedMemory::destroy()
{
    if (_shm_id == -1)
        return *this;
    // IPC_RMID frees the memory only after the last detach, so this object's own mapping goes
    // first.
    detach();
    if (shmctl(_shm_id, IPC_RMID, nullptr) == -1)
        fail("shmctl() failed");
    else
        _shm_id = -1;
    return *this;
}
