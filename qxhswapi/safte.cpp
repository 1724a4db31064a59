// The C entry points of the SAF-TE access over the global controller list.
#include "csftlist.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

bool IsRaidClass(uint32_t cls)
{
    return cls == 1 || cls == 2 || cls == 3 || cls == 6;
}

// The controller of a cage and the status of one of its slots.
uint32_t SlotStatus(Index iCage, Index iSlot, CSAFteController** ctlrRet, DeviceStatusType* statusRet)
{
    // An index past the list gives null; otherwise *ctlrRet is set before the status read, so it
    // holds the controller even when that read fails.
    CSAFteController* c = vSAFteList.At(iCage);
    if (c == nullptr)
        return SAFTE_ERR_NO_CONTROLLER;
    *ctlrRet = c;
    return c->GetSlotStatus(iSlot, statusRet);
}

// The cage and slot that hold the SCSI target.
uint32_t FindTargetSlot(SCSIAddressType addr, Index* piCageRet, Index* piSlotRet)
{
    // The bus picks the controller and FFindSlot then decides about the target, so a served bus
    // with no slot for that id gives SAFTE_ERR_NOT_FOUND, not SAFTE_ERR_NO_CONTROLLER.
    CSAFteController* c = vSAFteList.FindSAFteController(addr, piCageRet);
    if (c == nullptr)
        return SAFTE_ERR_NO_CONTROLLER;
    if (!c->FFindSlot(addr.idTarget, piSlotRet))
        return SAFTE_ERR_NOT_FOUND;
    return 0;
}

}   // namespace

extern "C" {

uint8_t GetTargetSAFteType(uint8_t idAdapter, uint8_t idChannel, uint8_t idTarget)
{
    uint8_t inquiry[96];
    // Zeroed so that an answer shorter than 96 bytes fails the signature compare below instead of
    // being judged on leftover stack bytes.
    memset(inquiry, 0, sizeof inquiry);
    uint8_t cdb[6];
    safte::InquiryCdb(cdb);
    // A failed command counts as "no SAF-TE processor", so a scan passes over a unit that does not
    // answer.
    if (ScsiIssueDeviceCmd(idAdapter, idChannel, idTarget, cdb, sizeof cdb, inquiry, sizeof inquiry) != 0)
        return 0;
    // The low five bits are the peripheral device type, 3 for a processor; the mask drops the
    // qualifier bits above them.
    if ((inquiry[0] & 0x1F) != 3 || memcmp(inquiry + 44, "SAF-TE", 6) != 0)
        return 0;
    return safte::ProductType(reinterpret_cast<const char*>(inquiry + 16));
}

uint32_t BuildSAFteList(bool fIncludeRAID, Index* pnUnitsRet)
{
    // This return leaves *pnUnitsRet unwritten; a fresh scan needs ReleaseSAFteList first.
    if (vSAFteList.Count() != 0)
        return 0;
    ScsiIndex nAdapters = 0, nUnits = 0;
    uint32_t rc = ScsiCountAllUnits(&nAdapters, &nUnits);
    if (rc != 0)
        return rc;
    DriveInfoType* units = nullptr;
    // With no units the array stays null, the loop does not run, free does nothing and the result
    // is SAFTE_ERR_NOT_FOUND.
    if (nUnits != 0) {
        units = static_cast<DriveInfoType*>(calloc(nUnits, sizeof(DriveInfoType)));
        if (units == nullptr)
            return SAFTE_ERR_NO_MEMORY;
        rc = ScsiGetAllDrives(units, nUnits);
        if (rc != 0) {
            free(units);
            return rc;
        }
    }
    bool haveDetails = false;
    HBADescType details;
    memset(&details, 0, sizeof details);
    for (ScsiIndex i = 0; i < nUnits && rc == 0; ++i) {
        const SCSIAddressType addr = units[i].addr;
        if ((units[i].disk.deviceType & 0x1F) != 3)
            continue;
        uint8_t type = GetTargetSAFteType(addr.idAdapter, addr.idChannel, addr.idTarget);
        if (type == 0)
            continue;
        // details caches one adapter, so neighbouring units of the same adapter share a query. The
        // key is set by hand after the query, so the match does not depend on what the query fills
        // in.
        if (!haveDetails || details.idAdapter != addr.idAdapter) {
            rc = ScsiGetAdapterDetails(addr.idAdapter, &details);
            if (rc != 0)
                break;
            details.idAdapter = addr.idAdapter;
            haveDetails = true;
        }
        if (!fIncludeRAID && IsRaidClass(details.idClass))
            continue;
        CSAFteController* c = new (std::nothrow) CSAFteController(addr, type);
        if (c == nullptr) {
            rc = SAFTE_ERR_NO_MEMORY;
            break;
        }
        // Until AddSAFteCtlr returns true this function owns the controller, so both failure paths
        // delete it.
        rc = c->AccessSAFte();
        if (rc != 0) {
            delete c;
            break;
        }
        if (!vSAFteList.AddSAFteCtlr(c)) {
            delete c;
            rc = SAFTE_ERR_NO_MEMORY;
        }
    }
    // Errors inside the loop break or end it through rc instead of returning, so that this free is
    // reached.
    free(units);
    if (rc != 0)
        return rc;
    if (pnUnitsRet != nullptr)
        *pnUnitsRet = vSAFteList.Count();
    return vSAFteList.Count() == 0 ? SAFTE_ERR_NOT_FOUND : 0;
}

uint32_t ReleaseSAFteList(bool fReset)
{
    vSAFteList.ReleaseList(fReset);
    return 0;
}

uint32_t LEDTestPattern(Index iSAFte)
{
    CSAFteController* c = vSAFteList.At(iSAFte);
    // A bad index is SAFTE_ERR_NOT_FOUND here and in GetSAFteInfo, but SAFTE_ERR_NO_CONTROLLER in
    // the slot calls.
    if (c == nullptr)
        return SAFTE_ERR_NOT_FOUND;
    return c->TestPattern();
}

uint32_t AdjustSlotState(Index iCage, Index iSlot, LEDSeverity severity)
{
    CSAFteController* c = nullptr;
    DeviceStatusType status;
    uint32_t rc = SlotStatus(iCage, iSlot, &c, &status);
    if (rc != 0)
        return rc;
    const bool inserted = (status.bInsert & 1) != 0;
    uint8_t& b = status.state.bStatus;
    switch (severity) {
    case ledUNKNOWN:
        b |= SAFTE_SLOT_UNDETERMINED;
        // fall through
    case ledNORMAL:
        // The mask must leave bit 0x80 alone, or the flag just set for ledUNKNOWN would be lost:
        // 0x02 becomes 0x82, then 0x80, then 0x81.
        b &= static_cast<uint8_t>(~(SAFTE_SLOT_FAILURE | SAFTE_SLOT_WARNING));
        b |= SAFTE_SLOT_NORMAL;
        break;
    case ledWARNING:
    case ledFAILURE:
        if (!inserted)
            return 0;
        // Only the normal bit goes; a warning on a failed slot adds up, 0x02 to 0x42.
        b &= static_cast<uint8_t>(~SAFTE_SLOT_NORMAL);
        b |= severity == ledWARNING ? SAFTE_SLOT_WARNING : SAFTE_SLOT_FAILURE;
        break;
    // Other values still reach the write below, with the status byte as it was read.
    default:
        break;
    }
    return c->SetSlotStatus(iSlot, status.state);
}

uint32_t GetSlotState(Index iCage, Index iSlot, LEDSeverity* pSeverityRet, bool* pfInRet)
{
    CSAFteController* c = nullptr;
    DeviceStatusType status;
    uint32_t rc = SlotStatus(iCage, iSlot, &c, &status);
    if (rc != 0)
        return rc;
    if (pSeverityRet != nullptr) {
        // Failure outranks warning, so 0x42 reads as ledFAILURE. The undetermined bit is not
        // looked at: 0x81 reads as ledNORMAL, and ledUNKNOWN is never returned.
        uint8_t b = status.state.bStatus;
        *pSeverityRet = (b & SAFTE_SLOT_FAILURE) != 0   ? ledFAILURE
                        : (b & SAFTE_SLOT_WARNING) != 0 ? ledWARNING
                                                        : ledNORMAL;
    }
    if (pfInRet != nullptr)
        *pfInRet = (status.bInsert & 1) != 0;
    return 0;
}

uint32_t AdjustTargetState(SCSIAddressType addr, LEDSeverity severity)
{
    Index iCage = 0, iSlot = 0;
    uint32_t rc = FindTargetSlot(addr, &iCage, &iSlot);
    if (rc != 0)
        return rc;
    return AdjustSlotState(iCage, iSlot, severity);
}

uint32_t GetTargetState(SCSIAddressType addr, LEDSeverity* pSeverityRet, bool* pfInRet)
{
    Index iCage = 0, iSlot = 0;
    uint32_t rc = FindTargetSlot(addr, &iCage, &iSlot);
    if (rc != 0)
        return rc;
    return GetSlotState(iCage, iSlot, pSeverityRet, pfInRet);
}

uint32_t GetSAFteInfo(Index iSAFte, CageDescType* pCageDescRet)
{
    CSAFteController* c = vSAFteList.At(iSAFte);
    if (c == nullptr)
        return SAFTE_ERR_NOT_FOUND;
    return c->GetEnclosureInfo(pCageDescRet);
}

uint32_t LocateSAFteCtlr(uint8_t idAdapter, uint8_t idChannel, uint8_t* pidSAFteRet)
{
    // Each id from 0 to 15 appears once, so a bus without a processor costs sixteen INQUIRY
    // commands; a processor at 6 is found on the ninth. The controller list is not used.
    static const uint8_t order[] = {5, 14, 15, 0, 1, 2, 3, 4, 6, 8, 9, 10, 11, 12, 13, 7};
    for (uint8_t target : order) {
        if (GetTargetSAFteType(idAdapter, idChannel, target) != 0) {
            if (pidSAFteRet != nullptr)
                *pidSAFteRet = target;
            return 0;
        }
    }
    return SAFTE_ERR_NO_CONTROLLER;
}

}   // extern "C"
