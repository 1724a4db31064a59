// SAF-TE enclosure access: the enclosure processors on the server's SCSI
// buses that speak SAF-TE, one controller object per processor in one
// global list, their slot tables and the status flags of each drive slot
// (which the enclosure shows on the slot's lights). All SCSI traffic goes
// through the SCSI library's raw commands.
//
// Every entry point returns 0 or a code: the SAFTE_ERR_ codes below, or the
// SCSI library's own code unchanged. The library logs nothing and expects
// one thread at a time.
#ifndef QX_SAFTE_H
#define QX_SAFTE_H

#include "qxhddapi.h"
#include "qxhswapi.h"
#include "qxscsapi.h"

#include <stdint.h>

#define SAFTE_ERR_NOT_FOUND 6u        // no processor; no such controller index; no slot for the target
#define SAFTE_ERR_NO_MEMORY 12u       // an allocation failed, or the list is full
#define SAFTE_ERR_NO_CONTROLLER 18u   // no such controller; no controller serves the address
#define SAFTE_ERR_NO_SLOT 0x10001Du   // no such slot in the controller

// The state of a slot as the interface names it.
// Of fixed width: a caller may pass any value (others change nothing).
enum LEDSeverity : int { ledUNKNOWN = 0, ledNORMAL = 1, ledWARNING = 2, ledFAILURE = 3 };

// Bits of a slot's status byte.
#define SAFTE_SLOT_NORMAL 0x01
#define SAFTE_SLOT_FAILURE 0x02
#define SAFTE_SLOT_WARNING 0x40
#define SAFTE_SLOT_UNDETERMINED 0x80

// Controller types reported in CageDescType.bType.
#define SAFTE_TYPE_ANY 0x10

extern "C" {

// Finds the processors (those on RAID adapters, classes 1, 2, 3 and 6, only
// with fIncludeRAID) and opens each. A list that already holds controllers
// is kept as it is. SAFTE_ERR_NOT_FOUND when none was found; the count of
// the list goes to *pnUnitsRet (may be null) after the walk.
uint32_t BuildSAFteList(bool fIncludeRAID, Index* pnUnitsRet);
// Empties the list; with fReset the failure and warning flags of every slot
// are cleared first. Always 0.
uint32_t ReleaseSAFteList(bool fReset);
// Lights every slot's failure, then its warning state, 400 ms each, then
// gives every slot back the state it had. The first failure is returned.
uint32_t LEDTestPattern(Index iSAFte);
// Slot iSlot of controller iCage. A warning or a failure is set only while
// a drive is inserted (else nothing is written and 0 returned).
uint32_t AdjustSlotState(Index iCage, Index iSlot, LEDSeverity severity);
uint32_t GetSlotState(Index iCage, Index iSlot, LEDSeverity* pSeverityRet, bool* pfInRet);
// The slot of the drive at addr, in the controller that serves its bus.
uint32_t AdjustTargetState(SCSIAddressType addr, LEDSeverity severity);
uint32_t GetTargetState(SCSIAddressType addr, LEDSeverity* pSeverityRet, bool* pfInRet);
uint32_t GetSAFteInfo(Index iSAFte, CageDescType* pCageDescRet);
// The controller type of the unit, 0 when it is no SAF-TE processor.
uint8_t GetTargetSAFteType(uint8_t idAdapter, uint8_t idChannel, uint8_t idTarget);
// The target id of the first SAF-TE processor on the bus, probing the
// targets where enclosures usually sit first.
uint32_t LocateSAFteCtlr(uint8_t idAdapter, uint8_t idChannel, uint8_t* pidSAFteRet);
}

#endif
