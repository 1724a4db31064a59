/*
 * Stands in for the disk library's three inventory calls, answering from one global description
 * that a test fills in. Result codes and surplus counts in it produce failures and devices that
 * vanish between count and query. The disk query can also be held at a gate, and its counters show
 * how many calls overlapped. The mutex guards the description during each call.
 */
#include "fakeinventory.h"

#include <cstring>

FakeInventory g_fakeInventory;
std::mutex g_fakeInventoryLock;
std::condition_variable g_fakeInventoryGate;

namespace {

// A text as wide as its field fills it without a terminator, as "SERIAL-FILLS-20-BYTE" does in a
// field of 20; a longer one is cut.
void fill(char* field, size_t width, const char* text)
{
    memset(field, 0, width);
    memcpy(field, text, strnlen(text, width));
}

}   // namespace

adapterInfo fakeAdapter(uint32_t port, uint32_t cls, const char* name, const char* mfg, const char* version)
{
    adapterInfo a;
    memset(&a, 0, sizeof a);
    a.nPort = port;
    a.nClass = cls;
    fill(a.pName, sizeof a.pName, name);
    fill(a.pMfg, sizeof a.pMfg, mfg);
    fill(a.pDriverVersion, sizeof a.pDriverVersion, version);
    return a;
}

DriveConfigInfo fakeDisk(uint32_t adapter, uint32_t target, const char* rev, int32_t vendor, const char* serial,
                         const char* product)
{
    DriveConfigInfo d;
    memset(&d, 0, sizeof d);
    d.adapterID = adapter;
    d.targetID = target;
    fill(d.pProductRev, sizeof d.pProductRev, rev);
    d.nVendorNameID = vendor;
    fill(d.pSerialNum, sizeof d.pSerialNum, serial);
    fill(d.pProductID, sizeof d.pProductID, product);
    fill(d.pDateCode, sizeof d.pDateCode, "2026W52");
    d.bRaidLevel = 5;
    return d;
}

extern "C" {

ErrorType CountAdapterUnits(Index* pnTargetsRet, Index* pnAdaptersRet)
{
    std::lock_guard<std::mutex> lock(g_fakeInventoryLock);
    if (g_fakeInventory.countResult != 0)
        return g_fakeInventory.countResult;
    // The surplus makes the count exceed the records filled later: two adapters and a surplus of
    // one report 3, and the third record stays as the caller prepared it.
    if (pnAdaptersRet != nullptr)
        *pnAdaptersRet = static_cast<Index>(g_fakeInventory.adapters.size()) + g_fakeInventory.extraAdapters;
    if (pnTargetsRet != nullptr)
        *pnTargetsRet = static_cast<Index>(g_fakeInventory.disks.size()) + g_fakeInventory.extraCount;
    return 0;
}

ErrorType GetAllAdapterInfo(AdapterScsiInfoType* pDataRet)
{
    std::lock_guard<std::mutex> lock(g_fakeInventoryLock);
    if (g_fakeInventory.adapterResult != 0) {
        // A failure part-way: the first record is filled.
        if (!g_fakeInventory.adapters.empty())
            pDataRet[0] = g_fakeInventory.adapters[0];
        return g_fakeInventory.adapterResult;
    }
    for (size_t i = 0; i < g_fakeInventory.adapters.size(); ++i)
        pDataRet[i] = g_fakeInventory.adapters[i];
    return 0;
}

ErrorType GetAllDiskConfigInfo(DriveConfigInfoType* pDataRet, Index nDisksMax)
{
    std::unique_lock<std::mutex> lock(g_fakeInventoryLock);
    // Copied before the gate, because the wait releases the lock: a change made while the call is
    // held shows only in a later query.
    std::vector<DriveConfigInfo> disks = g_fakeInventory.disks;
    ErrorType rc = g_fakeInventory.diskResult;
    ++g_fakeInventory.running;
    if (g_fakeInventory.running > g_fakeInventory.mostRunning)
        g_fakeInventory.mostRunning = g_fakeInventory.running;
    ++g_fakeInventory.waiting;
    // Wakes a test that waits for the query to have reached the gate.
    g_fakeInventoryGate.notify_all();
    g_fakeInventoryGate.wait(lock, [] { return !g_fakeInventory.hold; });
    --g_fakeInventory.waiting;
    --g_fakeInventory.running;
    ++g_fakeInventory.inventories;
    g_fakeInventoryGate.notify_all();
    if (rc != 0)
        return rc;
    // Records beyond the disks present stay zero, which is the mark by which the rebuild trims its
    // table.
    memset(pDataRet, 0, static_cast<size_t>(nDisksMax) * sizeof(DriveConfigInfoType));
    for (size_t i = 0; i < disks.size() && i < nDisksMax; ++i)
        pDataRet[i] = disks[i];
    return 0;
}

}   // extern "C"
