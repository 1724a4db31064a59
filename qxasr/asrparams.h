// The automatic restart parameters: their registry values, the checks made
// when one is set, and the message that tells the running restart service
// (qxasrsvc) about a change. Shared by the service and the restart agent.
//
// Every function returns 1 for success and 0 for failure; the reason of a
// failure is logged (level 4) and, for the setters, kept for
// AsrLastFailure().
#ifndef QX_ASRPARAMS_H
#define QX_ASRPARAMS_H

#include <stdint.h>

// The registry section of the five values.
#define ASR_REG_SECTION "System\\CurrentControlSet\\Services\\AsrDev\\Parameters"

// Ranges and defaults.
enum {
    ASR_HWTIMEOUT_MIN = 300,   // seconds
    ASR_HWTIMEOUT_MAX = 1800,
    ASR_HWTIMEOUT_DEFAULT = 600,
    ASR_SWPOLLTIME_DEFAULT = 20,   // seconds between two kicks
    ASR_ACTION_NONE = 0,
    ASR_ACTION_RESET = 1,
    ASR_ACTION_POWER_CYCLE = 3,
    ASR_ACTION_DEFAULT = ASR_ACTION_RESET,
    ASR_MAXCOUNT_MIN = 0,
    ASR_MAXCOUNT_MAX = 10,
    ASR_MAXCOUNT_DEFAULT = 1,
    ASR_CURCOUNT_DEFAULT = 0
};

// The request of a requester to the service: one datagram of 8 bytes in
// host byte order.
enum AGT_MSG_TYPE { HWTIMEOUT_AGT_MSG = 0, SWPOLLTIME_AGT_MSG = 1, ACTION_AGT_MSG = 2, NULL_MSG = 3 };

union AGT_MSG_DATA {
    int32_t hwtimeout;
    int32_t swpolltime;
    int32_t action;
};

struct AGT_MSG {
    int32_t type;   // an AGT_MSG_TYPE
    AGT_MSG_DATA data;
};

// The service's answer: "QXASRSVC_OK" and its NUL, 12 bytes.
#define ASR_SERVICE_ANSWER "QXASRSVC_OK"
enum { ASR_SERVICE_ANSWER_SIZE = 12 };

// How long a requester waits for the service's answer.
enum { ASR_ANSWER_TIMEOUT_MS = 15000 };
// The oldest request the service still takes: one queued longer (the
// service was stopped meanwhile) may have been given up by its requester,
// which then answered that nothing changed. The margin covers the service's
// handling of the request.
enum { ASR_REQUEST_MAX_AGE_MS = ASR_ANSWER_TIMEOUT_MS - 3000 };

// Why the last setter failed.
enum AsrFailure {
    ASR_FAIL_NONE = 0,
    ASR_FAIL_RANGE = 1,     // the value is outside its range (nothing sent or written)
    ASR_FAIL_SERVICE = 2,   // the service did not take it (nothing written)
    ASR_FAIL_STORE = 3      // the registry could not be read or written
};

#ifdef __cplusplus
extern "C" {
#endif

// ---- registry values (Asr*Registry*): read or write one value as it is

int AsrSetRegistryHWtimeout(int HWtimeout);
int AsrGetRegistryHWtimeout(int* HWtimeout);
int AsrSetRegistrySWpollTime(int pollTime);
int AsrGetRegistrySWpollTime(int* pollTime);
// The action letter ("r", "c" or "n"), stored without its NUL.
int AsrSetRegistryTimeoutAction(const char* actionStr);
// Reads the letter text into actionStr, always NUL-terminated within actionStrMaxLen bytes.
int AsrGetRegistryTimeoutAction(char* actionStr, int actionStrMaxLen);
int AsrSetRegistryMaxConsASR(int count);
int AsrGetRegistryMaxASRCount(int* count);
int AsrSetRegistryCurConsASR(int count);
int AsrGetRegistryCurASRCount(int* count);
// The boot CurConsecutiveASR was last decided in (the kernel's boot
// identity, text): a second start in that boot keeps what the first one
// decided. The reader fails silently when the value is missing.
int AsrSetRegistryCountBoot(const char* bootId);
int AsrGetRegistryCountBoot(char* bootId, int bootIdMaxLen);

// ---- parameters: checked, told to the service when CommSvcFlag is 1, then stored

// 300..1800 and above the stored SWPollTime (its default 20 when it cannot
// be read): a time-out the kicks cannot beat would restart the server in a loop.
int AsrSetHWtimeout(int HWtimeout, int CommSvcFlag);
// Below curHWtimeout. The service takes only 0 (it then stops) or a positive
// poll time, so with CommSvcFlag a negative one is refused at once.
int AsrSetSWpollTime(int pollTime, int curHWtimeout, int CommSvcFlag);
// 0, 1 or 3.
int AsrSetTimeoutAction(int action, int CommSvcFlag);
// 0..10; the service reads it at its next start.
int AsrSetMaxASRCount(int count);
// Not negative.
int AsrSetCurASRCount(int count);

int AsrGetHWtimeout(int* HWtimeout);
int AsrGetSWpollTime(int* pollTime);
// The stored letter as 1 ("r"), 0 ("n") or 3 ("c"); any other text fails with -1 stored.
int AsrGetTimeoutAction(int* action);
int AsrGetMaxASRCount(int* count);
int AsrGetCurASRCount(int* count);

// Reads the five parameters; each one that cannot be read gets its default,
// in the output and in the registry (the service is not told). 0 when a
// default could not be written.
int AsrGetAllParamsFromRegistry(int* hwPoptime, int* swPolltime, int* action, int* maxCount, int* currentCount);

// What the service runs with for stored values: a time-out out of its range
// becomes the default, and so does a poll time not below that time-out,
// which the kicks could not beat.
int AsrUsableHWtimeout(int HWtimeout);
int AsrUsableSWpollTime(int pollTime, int usableHWtimeout);

// "no action", "reset" or "power cycle" into a buffer of at least 12 bytes.
int getActionFullStr(int action, char* actionFullStr);
// "r" for 1, "c" for 3, "n" for anything else.
const char* getActionRegStr(int action);
// 1, 0 or 3 for exactly "r", "n" or "c"; -1 (logged) otherwise.
int getActionFlag(const char* actionStr);

// Fills msg: types 0 to 2 carry the value, any other type becomes NULL_MSG
// with a zero value.
void buildAsrMsg(AGT_MSG* msg, int msgtype, int msgdata);

// Sends the message from a fresh socket of this call ("/var/qxserver/asragt.*") to
// the service's "/var/qxserver/kicktimer.socket" and waits at most
// ASR_ANSWER_TIMEOUT_MS for the answer, taken only from the service's socket.
int CommunicateWithAsrSrvc(int msgtype, int* msgdata);

// Why the last setter of this process failed.
int AsrLastFailure(void);

#ifdef __cplusplus
}

// Tests wait less than a requester does: the answer time-out in ms (0 restores it).
void AsrSetAnswerTimeoutMs(int ms);
#endif

#endif
