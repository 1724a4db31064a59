// The SAF-TE enclosure service: sets a drive slot's state when the hardware
// event log records a failure, a predicted failure or a recovery of the
// drive in it, and returns a slot to normal when its drive has been pulled.
//
// The states it set from event records are kept in a small file, so that a
// restart (whose orderly stop clears failure and warning flags) lights them
// again for the drives still inserted; a slot update that failed is tried
// again at the next scan.
#ifndef QX_SFTSVC_H
#define QX_SFTSVC_H

#include "qxevtapi.h"
#include "safte.h"

#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <utility>

// The bookmark under which the event log remembers what this service read.
extern const char SFTSVC_BOOKMARK[];   // "qxsftsvc.cfg"

// One event the service acts on, and how the record carries the drive's
// SCSI address (ScsiInfo: the address kind).
typedef struct {
    uint8_t sensorType;
    uint8_t eventTrigger;
    uint8_t offset;
    uint8_t version;
    LEDSeverity severity;
    uint32_t ScsiInfo;
} SELMatchType;

typedef struct {
    Index nSELs;
    SELMatchType rgSELs[8];
} SELInfoType;

extern const SELInfoType vSELs;

// The first row matching the record's format, sensor type, trigger and
// offset (the low 4 bits of event data 1); its index through piSELRet.
bool FindSEL(const Sel* pSEL, Index* piSELRet);
// The drive's address as a record of that address kind carries it.
void DecodeAddress(const Sel* pSEL, uint32_t kind, SCSIAddressType* pAddrRet);
// By the kind of row iSEL; false for a row past the table.
bool DecodeScsiAddress(const Sel* pSEL, Index iSEL, SCSIAddressType* pAddrRet);

// Codes of a slot update that trying again cannot change: no controller
// serves the bus, or no slot holds the target.
bool IsLastingFailure(uint32_t code);

// The slot states the service set from event records (warning, failure or
// both, as a slot can show both), by drive address, in
// "/var/qxserver/qxsftsvc.slots" (one "ADAPTER CHANNEL TARGET SEVERITY" line
// each), rewritten safely; and the event record they were last changed by
// (a line "R ID TIMESTAMP"), from which the next scan reads on before the
// bookmark passes a record.
class CSlotStore {
public:
    typedef std::tuple<uint8_t, uint8_t, uint8_t> Key;   // adapter, channel, target
    typedef std::pair<Key, LEDSeverity> Entry;

    // A missing file is an empty store; lines it cannot read are dropped.
    void Load();
    // Writes the file when something changed; a failure is logged (and
    // tried again with the next change). True when the file holds the store.
    bool Save();
    // The record the states were last changed by.
    void SetMark(const Sel& record);
    // False when the store knows no such record.
    bool GetMark(uint16_t* id, uint32_t* timestamp) const;
    // Adds a warning or a failure of the drive.
    void Set(SCSIAddressType addr, LEDSeverity severity);
    // Forgets every state of the drive.
    void Remove(SCSIAddressType addr);
    const std::set<Entry>& Entries() const { return m_sEntries; }
    static SCSIAddressType AddressOf(const Key& key);

private:
    std::set<Entry> m_sEntries;
    bool m_bChanged = false;
    bool m_bMarked = false;
    uint16_t m_idMark = 0;
    uint32_t m_tsMark = 0;
};

class CSafteService {
public:
    // Builds the SAF-TE list (0, or the build's code) and lights again the
    // stored states of drives still inserted.
    uint32_t Start();
    // Returns the slots of pulled drives to normal. 0, or the first failure
    // (the walk goes on past it).
    uint32_t CheckForPulledDrive();
    // Acts on the unseen event records, after trying again the updates
    // that failed before. Always 0.
    uint32_t QueryEventLog();
    // The orderly stop: releases the list, clearing failure and warning flags.
    void Stop();

    const CSlotStore& Store() const { return m_oStore; }

private:
    void Apply(SCSIAddressType addr, LEDSeverity severity);
    // The state a matching record sets, kept (with the record as the mark)
    // and saved before the slot shows it. False when it could not be saved.
    bool Act(const EvtStruct& evt, Index row);
    // Moves the bookmark up to target, past records already dealt with.
    void CatchUp(const Sel& target);

    CSlotStore m_oStore;
    // Forgets the updates of the drive waiting to be tried again.
    void DropRetries(SCSIAddressType addr);

    // Updates that failed and are tried again at the next scan. A drive has
    // either a normal state or its warning and failure waiting, never both.
    std::set<CSlotStore::Entry> m_sRetry;
};

// The daemon: start, the 30-second checks, signals, stop. Its exit status.
int ServiceMain();

#endif
