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
    MMC_ERR_NO_DEVICE = 1,       // the machine has no controller (qxplatform mmc absent)
    MMC_ERR_NOT_OPEN = 2,        // the device is not open in this process
    MMC_ERR_IO = 3,              // the state could not be read
    MMC_ERR_INVALID = 4,         // null pointer
    MMC_ERR_SIMULATED = 5,       // failure switched on for tests (qxplatform mmc fail)
    MMC_ERR_BAD_FIELD = 6,       // a watchdog setting outside its field's values
    MMC_ERR_WATCHDOG_UNSET = 7   // reset of a watchdog never set since power-on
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
int MMC_GetSELInfo(uint8_t* version, uint16_t* entries, uint16_t* freeSpace, uint32_t* addTime, uint32_t* eraseTime,
                   uint8_t* operationSupport);

// The operating-system watchdog, as the IPMI watchdog commands describe it.
// Timer use: bits 2..0 the use (1 BIOS FRB2, 2 BIOS POST, 3 OS load, 4 SMS/OS,
// 5 OEM), bit 6 set in a reading while the timer runs. Timer action: bits
// 2..0 what an expiry does (0 nothing, 1 hard reset, 2 power down, 3 power
// cycle). Expiration flags: bit N set when the timer of use N expired since
// the bit was last cleared (0x10: SMS/OS); they survive a reset of the
// machine. Countdowns are in 100 ms units.
#define MMC_WATCHDOG_USE_SMS_OS 4
#define MMC_WATCHDOG_RUNNING 0x40
#define MMC_WATCHDOG_EXPIRED_SMS_OS 0x10

int MMC_GetOSWatchdogTimer(uint8_t* timerUse, uint8_t* timerAction, uint8_t* preTimeout, uint8_t* expirationFlags,
                           uint16_t* initialCountdown, uint16_t* presentCountdown);
// Programs the watchdog and stops it until the next reset; the flags named
// in expirationFlagsClear are cleared. A use or action outside the values
// above is refused (MMC_ERR_BAD_FIELD) and changes nothing.
int MMC_SetOSWatchdogTimer(uint8_t timerUse, uint8_t timerAction, uint8_t preTimeout, uint8_t expirationFlagsClear,
                           uint16_t initialCountdown);
// Starts the countdown again from its initial value.
int MMC_ResetOSWatchdogTimer(void);

#ifdef __cplusplus
}
#endif

#endif
