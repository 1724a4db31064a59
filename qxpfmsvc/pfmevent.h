// The monitored kinds of correctable-error records and one suspect: an event
// source whose records are being counted towards a predictive-failure record.
#ifndef QX_PFMEVENT_H
#define QX_PFMEVENT_H

#include "qxevtapi.h"

#include <cstdint>

// A kind of record: sensor type, event/reading type and event offset.
struct SELDefType {
    uint8_t sensorType;
    uint8_t eventTrigger;
    uint8_t offset;
};

// A kind of record together with its event message format.
struct SELInfoType {
    uint8_t version;
    SELDefType def;
};

// One monitored kind: the records counted (MonSEL), the record written once a
// source has produced more than nRecordsMax of them (PredSEL), the event
// message format of both, and which bits of the source data tell sources apart.
struct EventCnfgType {
    SELDefType MonSEL;
    SELDefType PredSEL;
    uint8_t version;
    uint8_t unused;
    uint32_t maskData;
    uint32_t nRecordsMax;
    int32_t sPeriodMin;
};

// One suspect as the registry keeps it: 16 bytes, little-endian.
struct EventStore2Type {
    SELDefType SELDef;   // the row's MonSEL
    uint8_t version;     // the row's event message format
    uint32_t eventData;
    uint32_t nEvents;
    uint32_t tLast;
};

// The older 15-byte form, which carried no version (read as format 2).
struct EventStore1Type {
    SELDefType SELDef;
    uint32_t eventData;
    uint32_t nEvents;
    uint32_t tLast;
};

namespace qxpfm {

const unsigned kStore2Size = 16;
const unsigned kStore1Size = 15;

// Byte images of the store records (little-endian whatever the host).
void EncodeStore2(const EventStore2Type& record, unsigned char out[kStore2Size]);
EventStore2Type DecodeStore2(const unsigned char in[kStore2Size]);
// An old record, converted: version 2.
EventStore2Type DecodeStore1(const unsigned char in[kStore1Size]);

// sensorNumber << 24 | eventData1 << 16 | eventData2 << 8 | eventData3.
uint32_t SourceData(const Sel& sel);

// Seconds since the epoch, as the event log keeps them.
uint32_t Now();

}   // namespace qxpfm

class CEventInfo {
public:
    enum { nSELs = 7 };
    static const EventCnfgType rgEvents[nSELs];

    // The row of the record's kind, from (eventVersion, sensorType,
    // eventTrigger, eventData1).
    static bool FindSELEntry(const Sel& sel, unsigned* row);
    // The first row whose version, sensor type and trigger equal the kind's
    // and whose offset has the same low four bits.
    static bool FindSELEntry(const SELInfoType& info, unsigned* row);

private:
    static bool CompareSELEntry(unsigned row, const SELInfoType& info);
};

class CEventStatus {
public:
    // A quiet suspect is forgotten after 91 days.
    static const uint32_t kExpirySeconds = 7862400;

    CEventStatus(unsigned row, uint32_t data, uint32_t count, uint32_t time);

    // tLast is set and lies more than 91 days before now; a tLast in the
    // future (the clock went back) counts as fresh.
    bool DataIsExpired() const;
    bool DataIsExpired(uint32_t now) const;
    // More records than the row allows: the predictive record is due.
    bool EventIsPending() const;
    // Counts one record of time t (0: now). Due when the count is now past
    // the row's limit, or when the record follows the previous one within the
    // row's period. A record older than the previous one is counted but never
    // makes the record due by the period, and never moves tLast back.
    bool UpdateStatus(uint32_t t);
    void ResetState();
    // The record is of the row's monitored kind (its version aside) and its
    // source data equals the suspect's under the row's mask.
    bool MatchSEL(const Sel& sel) const;
    // Turns sel into the row's predictive record for this source; recordId
    // and timestamp are left as they are.
    void MakePredictiveSEL(Sel* sel) const;
    void MakeStoreData(EventStore2Type* record) const;

    const EventCnfgType& Config() const { return CEventInfo::rgEvents[iEvent]; }

    CEventStatus* pNext;
    unsigned iEvent;      // row of CEventInfo::rgEvents
    uint32_t eventData;   // source data of the record that created the suspect
    uint32_t nEvents;
    uint32_t tLast;   // time of the latest counted record; 0: none
};

#endif
