#include "suspects.h"

#include "log.h"
#include "registry.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

namespace qxpfm {

const char kStoreCountKey[] = "SOFTWARE\\Quenmark\\Porlavix\\DataMark=nItems";
const char kStoreItemsKey[] = "SOFTWARE\\Quenmark\\Porlavix\\DataMark=Items";

}   // namespace qxpfm

CSuspectList::CSuspectList() : pList(nullptr), nSuspects(0)
{
    // The result is not needed: a missing or refused store just leaves the list empty.
    ReadPersistentStore();
    if (ResetPendingSuspects())
        UpdatePersistentStore();
}

CSuspectList::~CSuspectList()
{
    // Has to come before ReleaseList, which would leave a count of 0 to be stored.
    UpdatePersistentStore();
    ReleaseList();
}

void CSuspectList::ReleaseList()
{
    while (pList != nullptr) {
        CEventStatus* next = pList->pNext;
        delete pList;
        pList = next;
    }
    nSuspects = 0;
}

void CSuspectList::Append(CEventStatus* suspect)
{
    // link is the pointer to fill: pList itself or the last pNext, so an empty list needs no
    // special case.
    CEventStatus** link = &pList;
    while (*link != nullptr)
        link = &(*link)->pNext;
    *link = suspect;
    ++nSuspects;
}

bool CSuspectList::ResetExpiredSuspects()
{
    return ResetExpiredSuspects(qxpfm::Now());
}

bool CSuspectList::ResetExpiredSuspects(uint32_t now)
{
    bool any = false;
    CEventStatus** link = &pList;
    while (*link != nullptr) {
        CEventStatus* s = *link;
        // Tested apart from the age, because DataIsExpired is expected to be false for time 0 and
        // would keep a reset suspect for good.
        bool empty = s->nEvents == 0 && s->tLast == 0;
        if (!s->EventIsPending() && (empty || s->DataIsExpired(now))) {
            *link = s->pNext;
            // link stays where it is: it already leads to the follower of s, so two expired
            // neighbours both go.
            delete s;
            --nSuspects;
            any = true;
        } else {
            link = &s->pNext;
        }
    }
    return any;
}

bool CSuspectList::ResetPendingSuspects()
{
    bool any = false;
    for (CEventStatus* s = pList; s != nullptr; s = s->pNext) {
        if (!s->EventIsPending())
            continue;
        // The record that made it due is gone with the previous run: the
        // predictive record carries the time of the latest counted one.
        Sel sel;
        // MakePredictiveSEL passes the record id and time through, so both need a defined value
        // here.
        memset(&sel, 0, sizeof sel);
        sel.timestamp = s->tLast;
        s->MakePredictiveSEL(&sel);
        if (QXEL_WriteEvent(&sel, nullptr) == QXEL_SUCCESS) {
            s->ResetState();
            any = true;
        }
    }
    return any;
}

bool CSuspectList::FindSuspect(const Sel& sel, CEventStatus** suspect) const
{
    // The first match wins, so a record that fits several suspects joins the oldest. *suspect is
    // untouched when none fits.
    for (CEventStatus* s = pList; s != nullptr; s = s->pNext) {
        if (s->MatchSEL(sel)) {
            *suspect = s;
            return true;
        }
    }
    return false;
}

bool CSuspectList::AddSuspect(unsigned row, const Sel& sel, CEventStatus** suspect)
{
    if (row >= CEventInfo::nSELs)
        return false;
    CEventStatus* s = new (std::nothrow) CEventStatus(row, qxpfm::SourceData(sel), 0, 0);
    if (s == nullptr)
        return false;
    Append(s);
    *suspect = s;
    return true;
}

bool CSuspectList::AddSuspect(const EventStore2Type& record)
{
    // The store names the kind, not its row number, so the row is looked up afresh on each load.
    SELInfoType info;
    info.version = record.version;
    info.def = record.SELDef;
    unsigned row = 0;
    if (!CEventInfo::FindSELEntry(info, &row))
        return false;
    CEventStatus* s = new (std::nothrow) CEventStatus(row, record.eventData, record.nEvents, record.tLast);
    if (s == nullptr)
        return false;
    Append(s);
    return true;
}

bool CSuspectList::UpdatePersistentStore()
{
    // With 16-byte records the bound is 2147483647 / 16 = 134217727 suspects; the count then fits
    // an int32 and so does the byte size.
    if (nSuspects > static_cast<unsigned>(INT32_MAX) / qxpfm::kStore2Size)
        return false;
    const size_t size = static_cast<size_t>(nSuspects) * qxpfm::kStore2Size;
    // An empty list still gets one byte, and is stored as no records and count 0.
    std::unique_ptr<unsigned char[]> items(new (std::nothrow) unsigned char[size > 0 ? size : 1]);
    if (!items)
        return false;
    unsigned char* p = items.get();
    for (CEventStatus* s = pList; s != nullptr; s = s->pNext, p += qxpfm::kStore2Size) {
        EventStore2Type record;
        s->MakeStoreData(&record);
        qxpfm::EncodeStore2(record, p);
    }
    // Items first: when it cannot be stored, the old Items and the old
    // count still belong together.
    ErrorType err = SetRegData(qxpfm::kStoreItemsKey, items.get(), size);
    if (err == 0) {
        int32_t count = static_cast<int32_t>(nSuspects);
        err = SetRegData(qxpfm::kStoreCountKey, &count, sizeof count);
    }
    if (err != 0) {
        log(LOG_INFO, "cannot write the persistent store (error %u)", err);
        return false;
    }
    return true;
}

bool CSuspectList::ReadPersistentStore()
{
    int32_t count = 0;
    unsigned int countSize = 0;
    ErrorType err = GetRegDataEx(qxpfm::kStoreCountKey, &count, sizeof count, &countSize);
    if (err != 0)
        return err == ENOENT || err == ENODATA;   // no store yet
    if (countSize != sizeof count || count < 0) {
        log(LOG_INFO, "persistent store ignored: bad record count");
        return false;
    }
    if (count == 0)
        return true;

    unsigned int itemsSize = 0;
    err = GetRegDataEx(qxpfm::kStoreItemsKey, nullptr, 0, &itemsSize);
    if (err != 0) {
        log(LOG_INFO, "persistent store ignored: no records (error %u)", err);
        return false;
    }
    const uint64_t n = static_cast<uint64_t>(count);
    unsigned recordSize;
    if (itemsSize == n * qxpfm::kStore2Size)
        recordSize = qxpfm::kStore2Size;
    else if (itemsSize == n * qxpfm::kStore1Size)
        recordSize = qxpfm::kStore1Size;
    else {
        log(LOG_INFO, "persistent store ignored: %u bytes for %d records", itemsSize, count);
        return false;
    }

    // One byte more than the data: room for the terminator the reader adds.
    std::unique_ptr<unsigned char[]> items(new (std::nothrow) unsigned char[itemsSize + 1u]);
    if (!items)
        return false;
    unsigned int readSize = 0;
    err = GetRegDataEx(qxpfm::kStoreItemsKey, items.get(), itemsSize + 1u, &readSize);
    if (err != 0 || readSize != itemsSize) {
        log(LOG_INFO, "persistent store ignored: records changed while read");
        return false;
    }
    bool ok = true;
    for (uint64_t i = 0; i < n; ++i) {
        const unsigned char* p = items.get() + i * recordSize;
        EventStore2Type record = recordSize == qxpfm::kStore2Size ? qxpfm::DecodeStore2(p) : qxpfm::DecodeStore1(p);
        // A kind no longer monitored is dropped; memory running out keeps
        // the suspects read so far.
        SELInfoType info;
        info.version = record.version;
        info.def = record.SELDef;
        unsigned row = 0;
        if (!CEventInfo::FindSELEntry(info, &row))
            continue;
        if (!AddSuspect(record)) {
            ok = false;
            break;
        }
    }
    return ok;
}
