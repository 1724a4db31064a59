// The lock over the NIC parameters block: one System V semaphore, 1 = free,
// 0 = held. Every operation carries SEM_UNDO, so a process that dies while it
// holds the lock gives it back.
#ifndef QX_SEMAPHORE_H
#define QX_SEMAPHORE_H

#include <string>

class Semaphore {
public:
    Semaphore(int nsems, int flags, bool initialize);
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    Semaphore& create();
    // Waits while another process holds the lock, at most lockTimeoutSeconds:
    // snmpd is blocked while an agent waits, so a stuck holder must not hang it.
    Semaphore& lock();
    Semaphore& unlock();
    Semaphore& destroy();

    int getSemaphoreID() const { return _sem_id; }
    int getOperationStatus() const { return _error; }
    void setOperationStatus(int status) { _error = status; }
    std::string getOperationStatusString() const { return _error_string; }

    static const int lockTimeoutSeconds = 10;

private:
    void fail(const char* text);

    int _sem_id;
    int _mode;
    int _nsems;
    int _flags;
    bool _initialize;
    int _error;
    std::string _error_string;
};

#endif
