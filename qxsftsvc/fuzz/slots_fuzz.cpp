// Fuzz target of the SAF-TE service's slot file: whatever the file holds,
// the service keeps only warnings and failures of valid addresses, and what
// it writes back reads in again as the same states.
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
    if (again.Entries() != store.Entries())
        abort();
    return 0;
}
