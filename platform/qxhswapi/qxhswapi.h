// Hot-swap cage library (libqxhswapi.so.1), simulated: the drive cages of
// the simulated bus (qxplatform drives), their descriptors and the power
// lights of their bays. A bay reads present while a disk sits at its target
// on the cage's adapter and channel. Every call returns 0 on success or one
// of the HSW_ERR_ codes; the library never logs.
#ifndef QX_QXHSWAPI_H
#define QX_QXHSWAPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    HSW_ERR_NO_CAGE = 0x3001,     // no cage at that index
    HSW_ERR_NO_BAY = 0x3002,      // no bay at that index in the cage
    HSW_ERR_SIMULATED = 0x3003,   // failure switched on for tests (qxplatform drives fail)
    HSW_ERR_IO = 0x3004,          // the bus state could not be read or written
    HSW_ERR_INVALID = 0x3005      // null pointer, or a level other than 0 and 1
};

#define HSW_MAX_BAYS 16

#ifndef QX_BAYINFOTYPE_DEFINED
#define QX_BAYINFOTYPE_DEFINED
#pragma pack(push, 1)
// One drive bay.
typedef struct {
    uint8_t idTarget;    // SCSI target id of the bay
    uint8_t bPresent;    // a drive sits in the bay
    uint16_t location;   // location word of the bay
} BayInfoType;
#pragma pack(pop)
#endif

typedef struct {
    uint16_t cageAddr;
    uint16_t nBays;
    uint8_t idAdapter;
    uint8_t idChannel;
    uint8_t bType;
    uint8_t reserved;
    BayInfoType rgBays[HSW_MAX_BAYS];
} CageDescType;

int DiscoverHSCages(int* pnCages);
int HSCageGetDesc(int index, CageDescType* pDesc);
// Sets the power light of a bay: level 1 starts flashing it, 0 stops.
int HSCageAdjustLED(int index, int bay, uint32_t level);

#ifdef __cplusplus
}
#endif

#endif
