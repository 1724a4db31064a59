// The keys of one event kind's block in the event specification file, as
// the SEL parse-log agent reads them.
#ifndef QX_EVTDESC_H
#define QX_EVTDESC_H

#include "parser.h"
#include "qxevtapi.h"

typedef Sel SELRecordType;

enum { EVTDESC_VARBINDS = 10 };

struct EventDescType {
    bool fRecordGood;                   // a key line of the block was met
    sdType sdDesc;                      // String
    sdType sdSeverity;                  // Severity
    sdType sdTrapId;                    // TrapID
    sdType sdID;                        // SymbolicName
    unsigned nVarBinds;                 // highest VarBind digit seen, plus one
    sdType rgsdVar[EVTDESC_VARBINDS];   // VarBind0 .. VarBind9
};

// Scans the file from its start for the block of the record's kind (the
// record converted to event message format 3; the caller's copy stays as it
// is). 0 when the file was scanned, found or not; NOT_OPEN (99999) when no
// file is open. The slices point into the mapping.
int GetEventDesc(ParseFileClass& parser, SELRecordType Event, EventDescType* pDescRet);

// Copies a slice into a buffer of size bytes, cut to fit and terminated.
void CopySlice(const sdType& sd, char* out, size_t size);

#endif
