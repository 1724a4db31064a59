#include "Semaphore.h"

#include "SharedMemory.h"
#include "clock.h"

#include <cerrno>
#include <sys/ipc.h>
#include <sys/sem.h>

namespace {

// glibc leaves this union to the caller.
union semun {
    int val;
    struct semid_ds* buf;
    unsigned short* array;
};

}   // namespace

Semaphore::Semaphore(int nsems, int flags, bool initialize)
    : _sem_id(-1), _mode(nic_parm_key()), _nsems(nsems), _flags(flags), _initialize(initialize), _error(0),
      _error_string("no errors")
{
    create();
}

// The set belongs to the daemon: leaving a process never removes it.
Semaphore::~Semaphore() = default;

void Semaphore::fail(const char* text)
{
    _error = -1;
    _error_string = text;
}

Semaphore& Semaphore::create()
{
    if (_initialize && (_flags & IPC_CREAT)) {
        // Only the call that creates the set may open the lock: setting an
        // existing set to 1 would admit a second holder while a process
        // (or a daemon started before us) holds it. A set left by a daemon
        // that died is taken over as it is; SEM_UNDO has given back its holds.
        _sem_id = semget(_mode, _nsems, _flags | IPC_EXCL);
        if (_sem_id != -1) {
            union semun arg;
            arg.val = 1;
            if (semctl(_sem_id, 0, SETVAL, arg) == -1)
                fail("semctl() failed");
            return *this;
        }
        if (errno != EEXIST) {
            fail("semget() failed");
            return *this;
        }
    }
    _sem_id = semget(_mode, _nsems, _flags & ~(IPC_CREAT | IPC_EXCL));
    if (_sem_id == -1)
        fail("semget() failed");
    return *this;
}

Semaphore& Semaphore::lock()
{
    struct sembuf op;
    op.sem_num = 0;
    op.sem_op = -1;
    op.sem_flg = SEM_UNDO;
    const QxDeadline deadline(lockTimeoutSeconds * 1000LL);
    while (!deadline.passed()) {
        struct timespec wait = deadline.left();
        if (semtimedop(_sem_id, &op, 1, &wait) == 0)
            return *this;
        if (errno != EINTR)
            break;
    }
    fail("semop() failed");
    return *this;
}

Semaphore& Semaphore::unlock()
{
    struct sembuf op;
    op.sem_num = 0;
    op.sem_op = 1;
    op.sem_flg = SEM_UNDO;
    int rc;
    do {
        rc = semop(_sem_id, &op, 1);
    } while (rc == -1 && errno == EINTR);
    if (rc == -1)
        fail("semop() failed");
    return *this;
}

Semaphore& Semaphore::destroy()
{
    if (_sem_id == -1)
        return *this;
    if (semctl(_sem_id, 0, IPC_RMID) == -1)
        fail("semctl() failed");
    else
        _sem_id = -1;
    return *this;
}
