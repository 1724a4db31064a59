// The suspects of the predictive failure service and their persistent store
// in the registry:
//   "SOFTWARE\Quenmark\Porlavix\DataMark=nItems"  int32, the number of records
//   "SOFTWARE\Quenmark\Porlavix\DataMark=Items"   nItems records of 16 bytes
//                                                 (older stores: 15 bytes)
#ifndef QX_SUSPECTS_H
#define QX_SUSPECTS_H

#include "pfmevent.h"

namespace qxpfm {

extern const char kStoreCountKey[];
extern const char kStoreItemsKey[];

}   // namespace qxpfm

class CSuspectList {
public:
    // Reads the store, then writes the predictive record of every suspect
    // left due by the previous run.
    CSuspectList();
    // Writes the store and frees every suspect.
    ~CSuspectList();
    CSuspectList(const CSuspectList&) = delete;
    CSuspectList& operator=(const CSuspectList&) = delete;

    // Drops every suspect that has been quiet for more than 91 days, and
    // every suspect that holds nothing (count and time 0, as left after its
    // predictive record was written); a suspect still due is kept until its
    // record is written. True when any was dropped.
    bool ResetExpiredSuspects();
    bool ResetExpiredSuspects(uint32_t now);
    // Writes the predictive record of every suspect that is due and resets
    // those whose record was written. True when any was reset.
    bool ResetPendingSuspects();

    // The first suspect, in list order, that the record belongs to.
    bool FindSuspect(const Sel& sel, CEventStatus** suspect) const;
    // A new suspect at the end of the list for the record's source: count 0,
    // time 0. False when there is no memory for it.
    bool AddSuspect(unsigned row, const Sel& sel, CEventStatus** suspect);
    // A suspect from a store record; false, and nothing added, when the
    // record's kind is not monitored.
    bool AddSuspect(const EventStore2Type& record);

    // Writes Items, then nItems; true when both were stored.
    bool UpdatePersistentStore();

    CEventStatus* pList;   // in order of creation
    unsigned nSuspects;

private:
    // Loads the store when its two values agree: Items must hold exactly
    // nItems records of 16 bytes, or of 15 bytes in an older store. Anything
    // else is refused before any buffer is sized from it.
    bool ReadPersistentStore();
    void Append(CEventStatus* suspect);
    void ReleaseList();
};

#endif
