// The disk library's inventory calls for the tattoo service's tests: the
// adapters and disks a test sets, failure switches, and a gate that holds
// an inventory half-way so that a test can overlap requests with it.
#ifndef QX_TATSVC_FAKEINVENTORY_H
#define QX_TATSVC_FAKEINVENTORY_H

#include "qxhddapi.h"

#include <condition_variable>
#include <mutex>
#include <vector>

struct FakeInventory {
    std::vector<adapterInfo> adapters;
    std::vector<DriveConfigInfo> disks;
    ErrorType countResult = 0;
    ErrorType adapterResult = 0;
    ErrorType diskResult = 0;
    // Disks the count reports beyond those the fill finds (pulled between
    // the two calls).
    Index extraCount = 0;
    // Adapters the count reports beyond those the fill finds.
    Index extraAdapters = 0;

    // While held, GetAllDiskConfigInfo waits (after taking its copy of the
    // disks) until released.
    bool hold = false;
    int waiting = 0;       // inventories waiting at the gate
    int running = 0;       // disk fills under way
    int mostRunning = 0;   // the most that ever ran at once
    int inventories = 0;   // fills completed
};

extern FakeInventory g_fakeInventory;
extern std::mutex g_fakeInventoryLock;
extern std::condition_variable g_fakeInventoryGate;

adapterInfo fakeAdapter(uint32_t port, uint32_t cls, const char* name, const char* mfg, const char* version);
DriveConfigInfo fakeDisk(uint32_t adapter, uint32_t target, const char* rev, int32_t vendor, const char* serial,
                         const char* product);

#endif
