#include "counting.h"

#include "qxelfmt.h"
#include "qxevtapi.h"

#include <cstring>

namespace evccount {
int logReads = 0;
int keyLookups = 0;
int stringLookups = 0;
void reset()
{
    logReads = keyLookups = stringLookups = 0;
}
}   // namespace evccount

extern "C" int __real_QXEL_ReadEventLogEntry(int row, EvtStruct* evt);
extern "C" int __wrap_QXEL_ReadEventLogEntry(int row, EvtStruct* evt)
{
    ++evccount::logReads;
    return __real_QXEL_ReadEventLogEntry(row, evt);
}

// QXELFMT_ReadKey has C++ linkage: the wrapped symbol is its mangled name.
extern "C" int __real__Z15QXELFMT_ReadKeyPKhS0_S0_PKcPcPm(const unsigned char*, const unsigned char*,
                                                          const unsigned char*, const char*, char*, unsigned long*);
extern "C" int __wrap__Z15QXELFMT_ReadKeyPKhS0_S0_PKcPcPm(const unsigned char* s, const unsigned char* t,
                                                          const unsigned char* o, const char* key, char* out,
                                                          unsigned long* n)
{
    ++evccount::keyLookups;
    if (key != nullptr && strcmp(key, "String") == 0)
        ++evccount::stringLookups;
    return __real__Z15QXELFMT_ReadKeyPKhS0_S0_PKcPcPm(s, t, o, key, out, n);
}
