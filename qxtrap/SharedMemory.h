// The System V segment that holds the NIC parameters block. qxnictrapd
// creates it; every NICParameters user attaches it around one access.
#ifndef QX_SHAREDMEMORY_H
#define QX_SHAREDMEMORY_H

#include <string>
#include <sys/types.h>

// The IPC key of the NIC parameters segment and semaphore set: ftok of the
// daemon's init script with project '1'. Used as ftok returns it (-1 when the
// script is missing: both programs still meet on that key).
key_t nic_parm_key();

class SharedMemory {
public:
    SharedMemory(int size, int permission);
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    SharedMemory& create();
    SharedMemory& attach();
    SharedMemory& detach();
    SharedMemory& destroy();

    void* getBuffer() { return _buffer; }
    int getSegmentID() const { return _shm_id; }
    int getBufferSize() const { return _buffer_size; }

    int getOperationStatus() const { return _error; }
    void setOperationStatus(int status) { _error = status; }
    std::string getOperationStatusString() const { return _error_string; }

private:
    void fail(const char* text);

    int _shm_id;
    int _mode;
    void* _buffer;
    int _buffer_size;
    int _permission;
    int _error;
    std::string _error_string;
};

#endif
