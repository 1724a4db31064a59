// Fuzz target of the SAF-TE service's slot file: whatever the file holds,
// the service keeps only warnings and failures of valid addresses, and what
// it writes back reads in again as the same states and the same record.
//
// Input: the text of qxsftsvc.slots.
#include "fuzzroot.h"
#include "log.h"
#include "qxpaths.h"
#include "sftsvc.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzroot::make({"var/qxserver"});
    setLogSink(fuzzroot::quietSink);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzroot::writeFile(fuzzroot::dir() + kSafteSlotFile, data, size);
    CSlotStore store;
    store.Load();
    for (const CSlotStore::Entry& e : store.Entries())
        if (e.second != ledWARNING && e.second != ledFAILURE)
            abort();

    // A change makes it write the file: the states come back as they were.
    SCSIAddressType addr = {255, 255, 255};
    store.Set(addr, ledFAILURE);
    store.Save();
    CSlotStore again;
    again.Load();
    uint16_t id = 0, id2 = 0;
    uint32_t ts = 0, ts2 = 0;
    const bool marked = store.GetMark(&id, &ts);
    if (again.Entries() != store.Entries() || again.GetMark(&id2, &ts2) != marked ||
        (marked && (id != id2 || ts != ts2)))
        abort();
    return 0;
}
