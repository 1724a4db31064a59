// Management controller library (libqxmcuapi), simulated.
//
// One controller per machine: its state lives in "mmc.state" under
// /var/qxserver/platform/ (below $QX_ROOT), beside the event log it keeps.
// Every controller operation must be bracketed by RetryMMC_OpenDevice and
// RetryMMC_CloseDevice; calls on a closed device fail with
// MMC_ERR_NOT_OPEN. Every call returns 0 on success and one of the
// MMC_ERR_ codes otherwise. Times are readings of the controller's clock,
// which shows local time: seconds since 1970-01-01 00:00 of the local wall
// clock, not UTC.
#ifndef QX_QXMCUAPI_H
#define QX_QXMCUAPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    MMC_SUCCESS = 0,
    MMC_ERR_NO_DEVICE = 1,   // the machine has no controller (qxplatform mmc absent)
    MMC_ERR_NOT_OPEN = 2,    // the device is not open in this process
    MMC_ERR_IO = 3,          // the state could not be read
    MMC_ERR_INVALID = 4,     // null pointer
    MMC_ERR_SIMULATED = 5    // failure switched on for tests (qxplatform mmc fail)
};

// Opens the controller device (the library retries a busy device itself).
// Opens nest: each successful open needs one close.
int RetryMMC_OpenDevice(void);
int RetryMMC_CloseDevice(void);

// The fields of the IPMI Get SEL Info response for the event log the
// controller keeps (the one of libqxevtapi): the SEL version (0x51),
// records held, free space in bytes (16 per free record), the time of the
// most recent addition (the newest record's time stamp, 0 for an empty
// log, unless the state sets one) and of the most recent erase, both in the
// controller's clock, and the operation support bits.
int MMC_GetSELInfo(uint8_t* version, uint16_t* entries, uint16_t* freeSpace,
                   uint32_t* addTime, uint32_t* eraseTime, uint8_t* operationSupport);

#ifdef __cplusplus
}
#endif

#endif
