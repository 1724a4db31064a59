// Calls of the event log and formatter libraries made by the collector code,
// counted through the linker's symbol wrapping (see CMakeLists.txt).
#ifndef QX_EVC_COUNTING_H
#define QX_EVC_COUNTING_H

namespace evccount {
extern int logReads;        // QXEL_ReadEventLogEntry
extern int keyLookups;      // QXELFMT_ReadKey, every key
extern int stringLookups;   // QXELFMT_ReadKey of "String": one per formatted row
void reset();
}   // namespace evccount

#endif
