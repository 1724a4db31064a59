// Fixtures shared by the NIC tests (of the agent and of the trap daemon,
// which link qxnic): /proc/net/dev tables, a private IPC namespace and the
// block's owner, a stand-in for the trap daemon's side of the block.
#ifndef QX_NICTEST_H
#define QX_NICTEST_H

#include "NICParameters.h"
#include "SharedMemory.h"
#include "Semaphore.h"

#include "qxpaths.h"
#include "qxtest.h"

#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <syslog.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nictest {

const char* const devHeader = "Inter-|   Receive                                                |  Transmit\n"
                              " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs "
                              "drop fifo colls carrier compressed\n";

// One /proc/net/dev line: name, then rx bytes, packets, errs and tx bytes,
// packets, errs; the other columns are 0.
inline std::string devLine(const std::string& name, unsigned long long rxBytes, unsigned long long rxPackets,
                           unsigned long long rxErrs, unsigned long long txBytes, unsigned long long txPackets,
                           unsigned long long txErrs)
{
    return "  " + name + ": " + std::to_string(rxBytes) + " " + std::to_string(rxPackets) + " " +
           std::to_string(rxErrs) + " 0 0 0 0 0 " + std::to_string(txBytes) + " " + std::to_string(txPackets) + " " +
           std::to_string(txErrs) + " 0 0 0 0 0\n";
}

inline bool enterPrivateIpc()
{
    return qxtest::enterPrivateIpc();
}

// The daemon's side: creates the segment and the semaphore set as qxnictrapd
// does, seeds the block, and removes both when it goes.
class BlockOwner {
public:
    BlockOwner() : shm(sizeof(NICParametersInfo), IPC_CREAT | 0600), sem(1, IPC_CREAT | 0600, true)
    {
        shm.attach();
        if (shm.getBuffer() != nullptr)
            memset(shm.getBuffer(), 0, sizeof(NICParametersInfo));
    }
    ~BlockOwner()
    {
        shm.destroy();
        sem.destroy();
    }
    bool ok() const { return shm.getSegmentID() != -1 && sem.getSemaphoreID() != -1; }
    NICParametersInfo& block() { return *static_cast<NICParametersInfo*>(shm.getBuffer()); }
    int semValue() const { return semctl(sem.getSemaphoreID(), 0, GETVAL); }

private:
    SharedMemory shm;
    Semaphore sem;
};

// A fixture root with the init script that keys the block and the
// configuration directory.
class NicRoot : public qxtest::FixtureRoot {
public:
    NicRoot() { write(kNicShmKeyFile, "#!/bin/sh\n"); }
    void dev(const std::string& lines) const { write("/proc/net/dev", std::string(devHeader) + lines); }
    std::string cfg() const { return read(kNicConfigFile); }
    void cfg(const std::string& text) const { write(kNicConfigFile, text); }
};

}   // namespace nictest

#endif
