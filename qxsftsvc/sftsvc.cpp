#include "sftsvc.h"

#include "daemonkit.h"
#include "log.h"
#include "qxpaths.h"
#include "rootpath.h"
#include "safefile.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sstream>
#include <syslog.h>

const char SFTSVC_BOOKMARK[] = "qxsftsvc.cfg";

// The leading 8 is the row count that FindSEL and DecodeScsiAddress use as their limit, so it must
// be raised together with a new row, which would otherwise not be matched.
const SELInfoType vSELs = {8,
                           {
                               {0xD3, 0xE7, 0x0C, 2, ledFAILURE, 1},
                               {0xD3, 0xE7, 0x0D, 2, ledNORMAL, 1},
                               {0xD3, 0xE7, 0x0E, 2, ledNORMAL, 1},
                               {0xD3, 0xE8, 0x00, 2, ledWARNING, 1},
                               {0xD3, 0xE9, 0x0A, 2, ledFAILURE, 1},
                               {0xD3, 0xE9, 0x0B, 2, ledNORMAL, 1},
                               {0xD3, 0xE9, 0x0C, 2, ledNORMAL, 1},
                               {0xD3, 0xE9, 0x0E, 2, ledWARNING, 1},
                           }};

namespace {

CSlotStore::Key KeyOf(SCSIAddressType addr)
{
    return CSlotStore::Key(addr.idAdapter, addr.idChannel, addr.idTarget);
}

bool IsLit(LEDSeverity severity)
{
    return severity == ledWARNING || severity == ledFAILURE;
}

}   // namespace

// The first matching row wins. The offset is the low nibble of the first data byte, so 0xAC
// matches a row with offset 0x0C. The result index is left untouched when nothing matches.
bool FindSEL(const Sel* pSEL, Index* piSELRet)
{
    for (Index i = 0; i < vSELs.nSELs; ++i) {
        const SELMatchType& row = vSELs.rgSELs[i];
        if (row.version == pSEL->eventVersion && row.sensorType == pSEL->sensorType &&
            row.eventTrigger == pSEL->eventTrigger && row.offset == (pSEL->eventData1 & 0x0F)) {
            if (piSELRet != nullptr)
                *piSELRet = i;
            return true;
        }
    }
    return false;
}

// The kind says how the address is packed into the data bytes. Kind 2 with data bytes 0x13 and
// 0x05 gives adapter 1, channel 3, target 5; kind 1 reads the same bytes but leaves the channel 0.
// Kind 3 uses the last byte alone and counts targets from 1: 0x25 gives channel 2, target 4, with
// 0xFF as the adapter.
void DecodeAddress(const Sel* pSEL, uint32_t kind, SCSIAddressType* pAddrRet)
{
    SCSIAddressType a = {0, 0, 0};
    switch (kind) {
    case 1:
        a.idTarget = pSEL->eventData3;
        a.idAdapter = static_cast<uint8_t>(pSEL->eventData2 >> 4);
        break;
    case 2:
        a.idTarget = pSEL->eventData3;
        a.idChannel = static_cast<uint8_t>(pSEL->eventData2 & 0x0F);
        a.idAdapter = static_cast<uint8_t>(pSEL->eventData2 >> 4);
        break;
    case 3:
        a.idTarget = static_cast<uint8_t>((pSEL->eventData3 & 0x0F) - 1);
        a.idChannel = static_cast<uint8_t>(pSEL->eventData3 >> 4);
        a.idAdapter = 0xFF;
        break;
    default:
        break;
    }
    *pAddrRet = a;
}

bool DecodeScsiAddress(const Sel* pSEL, Index iSEL, SCSIAddressType* pAddrRet)
{
    if (iSEL >= vSELs.nSELs)
        return false;
    SCSIAddressType a;
    DecodeAddress(pSEL, vSELs.rgSELs[iSEL].ScsiInfo, &a);
    if (pAddrRet != nullptr)
        *pAddrRet = a;
    return true;
}

// Separates errors that a later attempt is not expected to cure from the rest. Apply and Start
// drop the stored state on these codes and put other failures into m_sRetry.
bool IsLastingFailure(uint32_t code)
{
    return code == SAFTE_ERR_NOT_FOUND || code == SAFTE_ERR_NO_CONTROLLER || code == SAFTE_ERR_NO_SLOT;
}

// ---- the store of applied states ------------------------------------------------

SCSIAddressType CSlotStore::AddressOf(const Key& key)
{
    SCSIAddressType a;
    a.idAdapter = std::get<0>(key);
    a.idChannel = std::get<1>(key);
    a.idTarget = std::get<2>(key);
    return a;
}

void CSlotStore::Load()
{
    m_sEntries.clear();
    m_bChanged = false;
    std::string text;
    int err = readWholeFile(qxPath(kSafteSlotFile), text);
    if (err != 0) {
        if (err != ENOENT)
            log(LOG_WARNING, "Cannot read %s (errno=%d)\n", kSafteSlotFile, err);
        return;
    }
    m_bMarked = false;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        if (line.compare(0, 2, "R ") == 0) {
            std::string r, rest;
            unsigned long id = 0, ts = 0;
            if ((words >> r >> id >> ts) && !(words >> rest) && id > 0 && id < 0xFFFF && ts <= 0xFFFFFFFFul) {
                m_bMarked = true;
                m_idMark = static_cast<uint16_t>(id);
                m_tsMark = static_cast<uint32_t>(ts);
            }
            continue;
        }
        unsigned a, c, t, s;
        std::string rest;
        if (!(words >> a >> c >> t >> s) || (words >> rest) || a > 255 || c > 255 || t > 255 ||
            !IsLit(static_cast<LEDSeverity>(s)))
            continue;
        m_sEntries.insert(Entry(Key(static_cast<uint8_t>(a), static_cast<uint8_t>(c), static_cast<uint8_t>(t)),
                                static_cast<LEDSeverity>(s)));
    }
}

bool CSlotStore::Save()
{
    if (!m_bChanged)
        return true;
    std::ostringstream out;
    for (const auto& e : m_sEntries)
        out << unsigned(std::get<0>(e.first)) << " " << unsigned(std::get<1>(e.first)) << " "
            << unsigned(std::get<2>(e.first)) << " " << unsigned(e.second) << "\n";
    if (m_bMarked)
        out << "R " << unsigned(m_idMark) << " " << m_tsMark << "\n";
    int err = safeRewrite(qxPath(kSafteSlotFile), out.str());
    if (err != 0) {
        log(LOG_WARNING, "Cannot write %s (errno=%d)\n", kSafteSlotFile, err);
        return false;
    }
    m_bChanged = false;
    return true;
}

void CSlotStore::SetMark(const Sel& record)
{
    if (!m_bMarked || m_idMark != record.recordId || m_tsMark != record.timestamp)
        m_bChanged = true;
    m_bMarked = true;
    m_idMark = record.recordId;
    m_tsMark = record.timestamp;
}

bool CSlotStore::GetMark(uint16_t* id, uint32_t* timestamp) const
{
    *id = m_idMark;
    *timestamp = m_tsMark;
    return m_bMarked;
}

void CSlotStore::Set(SCSIAddressType addr, LEDSeverity severity)
{
    // Inserting a pair that is already there changes nothing, so a repeated event does not cause
    // the file to be rewritten.
    if (m_sEntries.insert(Entry(KeyOf(addr), severity)).second)
        m_bChanged = true;
}

void CSlotStore::Remove(SCSIAddressType addr)
{
    // The severity is part of the entry, so a drive may have both a warning and a failure stored,
    // and both have to go.
    for (LEDSeverity severity : {ledWARNING, ledFAILURE}) {
        if (m_sEntries.erase(Entry(KeyOf(addr), severity)) != 0)
            m_bChanged = true;
    }
}

// ---- the service ------------------------------------------------------------------

uint32_t CSafteService::Start()
{
    uint32_t rc = BuildSAFteList(false, nullptr);
    if (rc != 0)
        return rc;
    m_oStore.Load();
    // This is a copy, because the loop removes entries from the store while it runs.
    const auto entries = m_oStore.Entries();
    for (const auto& e : entries) {
        SCSIAddressType addr = CSlotStore::AddressOf(e.first);
        LEDSeverity current = ledUNKNOWN;
        bool inserted = false;
        uint32_t state = GetTargetState(addr, &current, &inserted);
        if (IsLastingFailure(state) || (state == 0 && !inserted)) {
            // Pulled while the service was away, or no longer in any slot.
            m_oStore.Remove(addr);
            continue;
        }
        // The slot could not be read this time. The entry stays in the store and is applied again
        // by the first QueryEventLog.
        if (state != 0) {
            m_sRetry.insert(e);
            continue;
        }
        Apply(addr, e.second);
    }
    m_oStore.Save();
    return 0;
}

// Entries in m_sRetry carry their severity, so clearing an address takes one erase per severity.
void CSafteService::DropRetries(SCSIAddressType addr)
{
    for (LEDSeverity severity : {ledUNKNOWN, ledNORMAL, ledWARNING, ledFAILURE})
        m_sRetry.erase(CSlotStore::Entry(KeyOf(addr), severity));
}

void CSafteService::Apply(SCSIAddressType addr, LEDSeverity severity)
{
    // A normal state ends whatever waited; a warning or a failure ends a
    // normal state that waited.
    if (IsLit(severity)) {
        m_sRetry.erase(CSlotStore::Entry(KeyOf(addr), ledNORMAL));
        m_sRetry.erase(CSlotStore::Entry(KeyOf(addr), ledUNKNOWN));
    } else {
        DropRetries(addr);
    }
    uint32_t rc = AdjustTargetState(addr, severity);
    if (rc == 0 || IsLastingFailure(rc)) {
        m_sRetry.erase(CSlotStore::Entry(KeyOf(addr), severity));
        // The slot cannot be reached for good, so the stored state goes too; otherwise it would be
        // tried again at each start.
        if (IsLastingFailure(rc))
            m_oStore.Remove(addr);
        return;
    }
    m_sRetry.insert(CSlotStore::Entry(KeyOf(addr), severity));
}

uint32_t CSafteService::CheckForPulledDrive()
{
    ScsiIndex nAdapters = 0;
    uint32_t rc = ScsiCountAllUnits(&nAdapters, nullptr);
    if (rc != 0)
        return rc;
    // Remembers the first failed reset for the return value while the scan goes on to the other
    // drives.
    uint32_t first = 0;
    for (ScsiIndex a = 0; a < nAdapters && a < 256; ++a) {
        for (uint8_t t = 0; t < 32; ++t) {
            SCSIAddressType addr = {t, 0, static_cast<uint8_t>(a)};
            LEDSeverity severity = ledUNKNOWN;
            bool inserted = false;
            uint32_t state = GetTargetState(addr, &severity, &inserted);
            // Without a controller the remaining targets of this adapter cannot answer either, so
            // the scan moves to the next adapter.
            if (state == SAFTE_ERR_NO_CONTROLLER)
                break;
            // An error does not prove that a drive is gone, so the stored state is dropped only
            // after a successful answer that the slot is empty.
            if (state != 0 || inserted)
                continue;
            // The drive is gone: its stored state goes with it.
            m_oStore.Remove(addr);
            DropRetries(addr);
            // This calls AdjustTargetState directly, so a failure does not enter m_sRetry; the
            // next check finds the slot still not normal and tries again.
            if (severity != ledNORMAL) {
                uint32_t set = AdjustTargetState(addr, ledNORMAL);
                if (set != 0 && first == 0)
                    first = set;
            }
        }
    }
    m_oStore.Save();
    return first;
}

bool CSafteService::Act(const EvtStruct& evt, Index row)
{
    m_oStore.SetMark(evt.selEntry);
    SCSIAddressType addr;
    if (!DecodeScsiAddress(&evt.selEntry, row, &addr))
        return m_oStore.Save();
    LEDSeverity severity = vSELs.rgSELs[row].severity;
    if (IsLit(severity)) {
        // A slot without a drive shows nothing: there is no state to
        // keep for a drive inserted later.
        LEDSeverity current = ledUNKNOWN;
        bool inserted = false;
        if (GetTargetState(addr, &current, &inserted) == 0 && !inserted)
            return m_oStore.Save();
        m_oStore.Set(addr, severity);
    } else {
        m_oStore.Remove(addr);
    }
    // Saved before the slot shows it: a service killed from here on lights
    // it again when it starts.
    bool saved = m_oStore.Save();
    Apply(addr, severity);
    return saved;
}

namespace {

bool SameRecord(const Sel& a, const Sel& b)
{
    return a.recordId == b.recordId && a.timestamp == b.timestamp;
}

}   // namespace

void CSafteService::CatchUp(const Sel& target)
{
    // The bookmark never passes the mark, so what it returns before the
    // target has been dealt with already.
    EvtStruct evt;
    while (QXEL_ReadNextUnseenEvent(&evt, SFTSVC_BOOKMARK) == QXEL_SUCCESS)
        if (SameRecord(evt.selEntry, target))
            return;
}

uint32_t CSafteService::QueryEventLog()
{
    const auto retry = m_sRetry;
    for (const auto& r : retry)
        Apply(CSlotStore::AddressOf(r.first), r.second);
    if (!m_oStore.Save())
        return 0;   // the bookmark waits until the states are saved

    for (;;) {
        // Read on from the record the saved states were last changed by,
        // without moving the bookmark; the bookmark follows once the next
        // state is saved.
        uint16_t id = 0;
        uint32_t timestamp = 0;
        EvtStruct evt;
        int next = QXEL_LAST_RECORD_ID;
        if (m_oStore.GetMark(&id, &timestamp) && QXEL_ReadEvent(id, &next, &evt) == QXEL_SUCCESS &&
            evt.selEntry.timestamp == timestamp) {
            Sel last = evt.selEntry;
            Index row = 0;
            bool found = false, walked = false;
            while (!found && next != QXEL_LAST_RECORD_ID && QXEL_ReadEvent(next, &next, &evt) == QXEL_SUCCESS) {
                found = FindSEL(&evt.selEntry, &row);
                last = evt.selEntry;
                walked = true;
            }
            if (!found) {
                // Nothing left that sets a state. The bookmark may stand on
                // the mark already: it only follows over records read here.
                if (walked)
                    CatchUp(last);
                return 0;
            }
            if (!Act(evt, row))
                return 0;
            CatchUp(evt.selEntry);
            continue;
        }
        // No record to read on from (a first start, a cleared log): the
        // bookmark leads, and each state is saved as its record comes.
        if (QXEL_ReadNextUnseenEvent(&evt, SFTSVC_BOOKMARK) != QXEL_SUCCESS)
            return 0;
        Index row = 0;
        if (FindSEL(&evt.selEntry, &row)) {
            Act(evt, row);
        } else {
            m_oStore.SetMark(evt.selEntry);   // from here on the scan reads ahead
            m_oStore.Save();
        }
    }
}

void CSafteService::Stop()
{
    ReleaseSAFteList(true);
}

// ---- the daemon ----------------------------------------------------------------------

int ServiceMain()
{
    QxDaemonStart start("qxsftsvc");
    // The starting process stays until the slot list is built.
    start.reportStart = true;
    if (!qxStartDaemon(start))
        log(LOG_WARNING, "daemon(): it's not possible create the daemon\n");
    // Taken by the process that stays, also when the detach failed, and
    // before the slot file or the lights are touched.
    if (!qxClaimInstance("qxsftsvc", kSafteLock))
        return 1;
    qxHandleSignals({SIGHUP, SIGABRT, SIGINT, SIGQUIT, SIGTERM}, 0, [](int sig, int error) {
        log(LOG_WARNING, "Signal handler (%s) installation failed (%d)\n", qxSignalName(sig), error);
        return true;
    });

    CSafteService service;
    uint32_t rc = service.Start();
    if (rc != 0) {
        log(LOG_WARNING, "BuildSAFteList(): can't create the SAFte List\n");
        // No enclosure processor on any bus: nothing to serve until the
        // hardware changes, so a restart would only fail again.
        return rc == SAFTE_ERR_NOT_FOUND ? QX_EXIT_NO_HARDWARE : 1;
    }
    qxDaemonReady();

    bool running = true;
    int countdown = 30;
    bool scanNext = true;
    while (running) {
        if (qxTakeNotedSignals()) {
            running = false;
            break;
        }
        if (countdown > 0) {
            qxSleep(1);
            --countdown;
            continue;
        }
        countdown = 30;
        uint32_t rc = service.CheckForPulledDrive();
        if (rc != 0) {
            // A bus that did not answer this time is asked again at the next check.
            log(LOG_WARNING, "CheckForPulledDrive(): failed\n");
            if (rc == SAFTE_ERR_NO_MEMORY)
                return 1;
        }
        if (scanNext)
            service.QueryEventLog();
        scanNext = !scanNext;
    }
    service.Stop();
    return 0;
}
