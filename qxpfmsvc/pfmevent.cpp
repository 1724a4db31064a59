/*
 * Holds the table of monitored error kinds and counts the records of one source against it.
 * FindSELEntry maps a log record to a row; a CEventStatus keeps that row, the source data, a count
 * and the latest time. MatchSEL tells whether a later record belongs to the same source,
 * UpdateStatus counts it and reports when a predictive record is due, and MakePredictiveSEL fills
 * that record in. MakeStoreData and the Encode and Decode functions convert this state to and from
 * its stored bytes.
 */
#include "pfmevent.h"

#include <ctime>

// Memory (sensor type 0C) and processor (07) correctable errors, in both
// event message formats. Rows 5 and 6 count the same kind; the version only
// decides which row a new source starts in.
const EventCnfgType CEventInfo::rgEvents[CEventInfo::nSELs] = {
    {{0x0C, 0xE7, 0x00}, {0x0C, 0x04, 0x61}, 2, 0, 0xFF00FFFFu, 100, 0},
    {{0x0C, 0x6F, 0x00}, {0x0C, 0x04, 0xA1}, 3, 0, 0xFF00FFFFu, 100, 0},
    {{0x07, 0xE8, 0x03}, {0x07, 0x04, 0x41}, 2, 0, 0x000000FFu, 100, 0},
    {{0x07, 0x70, 0x03}, {0x07, 0x04, 0x61}, 3, 0, 0x000000FFu, 100, 0},
    {{0x0C, 0xE7, 0x03}, {0x0C, 0x04, 0x61}, 2, 0, 0xFF00FFFFu, 100, 0},
    {{0x0C, 0x6F, 0x03}, {0x0C, 0x04, 0xA1}, 3, 0, 0xFF00FFFFu, 100, 0},
    {{0x0C, 0x6F, 0x03}, {0x0C, 0x04, 0xA1}, 2, 0, 0xFF00FFFFu, 100, 0},
};

namespace qxpfm {

namespace {

void put32(unsigned char* out, uint32_t v)
{
    out[0] = static_cast<unsigned char>(v);
    out[1] = static_cast<unsigned char>(v >> 8);
    out[2] = static_cast<unsigned char>(v >> 16);
    out[3] = static_cast<unsigned char>(v >> 24);
}

uint32_t get32(const unsigned char* in)
{
    return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 | static_cast<uint32_t>(in[2]) << 16 |
           static_cast<uint32_t>(in[3]) << 24;
}

}   // namespace

void EncodeStore2(const EventStore2Type& record, unsigned char out[kStore2Size])
{
    out[0] = record.SELDef.sensorType;
    out[1] = record.SELDef.eventTrigger;
    out[2] = record.SELDef.offset;
    out[3] = record.version;
    put32(out + 4, record.eventData);
    put32(out + 8, record.nEvents);
    put32(out + 12, record.tLast);
}

EventStore2Type DecodeStore2(const unsigned char in[kStore2Size])
{
    EventStore2Type r;
    r.SELDef.sensorType = in[0];
    r.SELDef.eventTrigger = in[1];
    r.SELDef.offset = in[2];
    r.version = in[3];
    r.eventData = get32(in + 4);
    r.nEvents = get32(in + 8);
    r.tLast = get32(in + 12);
    return r;
}

// Without a version byte the numbers start at offset 3, one earlier than in the 16-byte form.
EventStore2Type DecodeStore1(const unsigned char in[kStore1Size])
{
    EventStore2Type r;
    r.SELDef.sensorType = in[0];
    r.SELDef.eventTrigger = in[1];
    r.SELDef.offset = in[2];
    r.version = 2;
    r.eventData = get32(in + 3);
    r.nEvents = get32(in + 7);
    r.tLast = get32(in + 11);
    return r;
}

// Sensor 0x08 with data A0 FF 01 gives 0x08A0FF01. The memory rows' mask 0xFF00FFFF drops
// eventData1 and leaves 0x0800FF01; the processor rows' mask 0x000000FF leaves only 0x01.
uint32_t SourceData(const Sel& sel)
{
    return static_cast<uint32_t>(sel.sensorNumber) << 24 | static_cast<uint32_t>(sel.eventData1) << 16 |
           static_cast<uint32_t>(sel.eventData2) << 8 | static_cast<uint32_t>(sel.eventData3);
}

uint32_t Now()
{
    return static_cast<uint32_t>(time(nullptr));
}

}   // namespace qxpfm

// Only the low four bits of the offset count, which is why FindSELEntry can pass a whole
// eventData1: 0xA0 matches a row with offset 0x00. The row is not range-checked and must be below
// nSELs.
bool CEventInfo::CompareSELEntry(unsigned row, const SELInfoType& info)
{
    const EventCnfgType& e = rgEvents[row];
    return e.version == info.version && e.MonSEL.sensorType == info.def.sensorType &&
           e.MonSEL.eventTrigger == info.def.eventTrigger && (e.MonSEL.offset & 0x0F) == (info.def.offset & 0x0F);
}

bool CEventInfo::FindSELEntry(const SELInfoType& info, unsigned* row)
{
    for (unsigned i = 0; i < nSELs; ++i) {
        if (CompareSELEntry(i, info)) {
            *row = i;
            return true;
        }
    }
    return false;
}

bool CEventInfo::FindSELEntry(const Sel& sel, unsigned* row)
{
    SELInfoType info;
    info.version = sel.eventVersion;
    info.def.sensorType = sel.sensorType;
    info.def.eventTrigger = sel.eventTrigger;
    info.def.offset = sel.eventData1;
    return FindSELEntry(info, row);
}

// The row must come from a successful FindSELEntry, since Config() indexes the table with it
// unchecked.
CEventStatus::CEventStatus(unsigned row, uint32_t data, uint32_t count, uint32_t time)
    : pNext(nullptr), iEvent(row), eventData(data), nEvents(count), tLast(time)
{
}

bool CEventStatus::DataIsExpired(uint32_t now) const
{
    if (tLast == 0)
        return false;
    // Taking the later time keeps the unsigned difference from wrapping: with now 100 and tLast
    // 200 it is 0, not a huge age. An age of exactly kExpirySeconds is not yet expired.
    uint32_t later = now > tLast ? now : tLast;
    return later - tLast > kExpirySeconds;
}

bool CEventStatus::DataIsExpired() const
{
    return DataIsExpired(qxpfm::Now());
}

bool CEventStatus::EventIsPending() const
{
    return nEvents > Config().nRecordsMax;
}

bool CEventStatus::UpdateStatus(uint32_t t)
{
    if (t == 0)
        t = qxpfm::Now();
    bool due = false;
    // Only a record that follows the previous one can fall within the period:
    // an older one (a log read out of order, a clock set back) says nothing
    // about the rate.
    if (tLast != 0 && t >= tLast) {
        int64_t since = static_cast<int64_t>(t) - static_cast<int64_t>(tLast);
        // Compared in 64 bits, so neither the difference nor minutes * 60 can overflow. With a
        // period of 0, as in all present rows, this is never true and only the count makes a
        // record due. It must run before tLast is moved below.
        if (since < static_cast<int64_t>(Config().sPeriodMin) * 60)
            due = true;
    }
    // A count stuck at its top stays pending rather than wrapping to 0.
    if (nEvents != UINT32_MAX)
        ++nEvents;
    if (t > tLast)
        tLast = t;
    // Tested after the increment: with a limit of 100, the 101st record is the first one due.
    if (EventIsPending())
        due = true;
    return due;
}

// The row and source data stay, so the suspect goes on matching its source and counts from 0
// again. With tLast 0 it does not count as expired.
void CEventStatus::ResetState()
{
    nEvents = 0;
    tLast = 0;
}

// Leaving the version out lets a suspect of row 5 also take the version 2 records of row 6, so one
// source is not counted in two places.
bool CEventStatus::MatchSEL(const Sel& sel) const
{
    const EventCnfgType& e = Config();
    return sel.sensorType == e.MonSEL.sensorType && sel.eventTrigger == e.MonSEL.eventTrigger &&
           (sel.eventData1 & 0x0F) == (e.MonSEL.offset & 0x0F) &&
           (eventData & e.maskData) == (qxpfm::SourceData(sel) & e.maskData);
}

void CEventStatus::MakePredictiveSEL(Sel* sel) const
{
    const EventCnfgType& e = Config();
    sel->recordType = 2;
    sel->generatorId = 0x21;
    sel->generatorLun = 0;
    sel->eventVersion = e.version;
    sel->sensorType = e.PredSEL.sensorType;
    sel->sensorNumber = static_cast<uint8_t>(eventData >> 24);
    sel->eventTrigger = e.PredSEL.eventTrigger;
    sel->eventData1 = e.PredSEL.offset;
    // A data byte is copied only if the row's mask uses it; otherwise a fixed value stands in.
    // Processor rows thus write 0x1F here and copy eventData3, while memory rows copy both.
    sel->eventData2 = (e.maskData & 0x0000FF00u) != 0 ? static_cast<uint8_t>(eventData >> 8) : 0x1F;
    sel->eventData3 = (e.maskData & 0x000000FFu) != 0 ? static_cast<uint8_t>(eventData) : 0xFF;
}

void CEventStatus::MakeStoreData(EventStore2Type* record) const
{
    const EventCnfgType& e = Config();
    // The kind and version are stored but not the row number, so a reader has to look the row up
    // again.
    record->SELDef = e.MonSEL;
    record->version = e.version;
    record->eventData = eventData;
    record->nEvents = nEvents;
    record->tLast = tLast;
}
