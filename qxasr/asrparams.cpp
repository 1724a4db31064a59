// The restart parameters: their checks, the exchange with the restart
// service, and reading them all with defaults for what is missing.
#include "asrparams.h"

#include "dgramclient.h"
#include "log.h"
#include "qxpaths.h"
#include "rootpath.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Outcome of the latest setter: each one ends in fail() or succeed(), and AsrLastFailure() reports
// it. The plain getters leave it alone, so a 0 from them says nothing about this value.
int lastFailure = ASR_FAIL_NONE;
int answerTimeoutMs = ASR_ANSWER_TIMEOUT_MS;

int fail(int why)
{
    lastFailure = why;
    return 0;
}

int succeed()
{
    lastFailure = ASR_FAIL_NONE;
    return 1;
}

// The bounds must not be negative and high must fit an int, or a wrapped value could pass: -1
// turns into the largest unsigned number.
bool inRange(int value, unsigned low, unsigned high)
{
    unsigned v = static_cast<unsigned>(value);   // negative values are out of range
    return v >= low && v <= high;
}

bool validAction(int action)
{
    unsigned a = static_cast<unsigned>(action);
    return a == ASR_ACTION_NONE || a == ASR_ACTION_RESET || a == ASR_ACTION_POWER_CYCLE;
}

}   // namespace

void AsrSetAnswerTimeoutMs(int ms)
{
    // Zero or a negative time brings back the default. The value is read at each request, so it
    // applies from the next one on.
    answerTimeoutMs = ms > 0 ? ms : ASR_ANSWER_TIMEOUT_MS;
}

extern "C" {

int AsrLastFailure(void)
{
    return lastFailure;
}

// Gives the letter that getActionFlag() turns back into the action. Any unknown action becomes
// "n", so callers that store the letter have to check the action first.
const char* getActionRegStr(int action)
{
    switch (action) {
    case ASR_ACTION_RESET:
        return "r";
    case ASR_ACTION_POWER_CYCLE:
        return "c";
    default:
        return "n";
    }
}

// Takes exactly one of three lower-case letters; "R", "reset", an empty text and null all give -1.
int getActionFlag(const char* actionStr)
{
    if (actionStr != nullptr) {
        if (strcmp(actionStr, "r") == 0)
            return ASR_ACTION_RESET;
        if (strcmp(actionStr, "n") == 0)
            return ASR_ACTION_NONE;
        if (strcmp(actionStr, "c") == 0)
            return ASR_ACTION_POWER_CYCLE;
    }
    log(LOG_WARNING, "getActionFlag() - invalid action: %s\n", actionStr != nullptr ? actionStr : "");
    return -1;
}

int AsrUsableHWtimeout(int HWtimeout)
{
    return inRange(HWtimeout, ASR_HWTIMEOUT_MIN, ASR_HWTIMEOUT_MAX) ? HWtimeout : ASR_HWTIMEOUT_DEFAULT;
}

// A poll time equal to the hardware timeout already counts as too long and is replaced by the
// default.
int AsrUsableSWpollTime(int pollTime, int usableHWtimeout)
{
    return pollTime < usableHWtimeout ? pollTime : ASR_SWPOLLTIME_DEFAULT;
}

int getActionFullStr(int action, char* actionFullStr)
{
    if (actionFullStr == nullptr)
        return 0;
    const char* text = action == ASR_ACTION_RESET         ? "reset"
                       : action == ASR_ACTION_POWER_CYCLE ? "power cycle"
                                                          : "no action";
    strcpy(actionFullStr, text);   // the caller's buffer holds at least 12 bytes
    return 1;
}

void buildAsrMsg(AGT_MSG* msg, int msgtype, int msgdata)
{
    if (msg == nullptr)
        return;
    // The record is sent as raw bytes over its full size, so padding and unused data have to be
    // zero and not leftovers from the stack.
    memset(msg, 0, sizeof *msg);
    switch (msgtype) {
    case HWTIMEOUT_AGT_MSG:
        msg->type = HWTIMEOUT_AGT_MSG;
        msg->data.hwtimeout = msgdata;
        break;
    case SWPOLLTIME_AGT_MSG:
        msg->type = SWPOLLTIME_AGT_MSG;
        msg->data.swpolltime = msgdata;
        break;
    case ACTION_AGT_MSG:
        msg->type = ACTION_AGT_MSG;
        msg->data.action = msgdata;
        break;
    default:
        // An unknown type gives an empty message whose data stays zero; msgdata is dropped.
        msg->type = NULL_MSG;
        break;
    }
}

int CommunicateWithAsrSrvc(int msgtype, int* msgdata)
{
    // A fresh socket of this run: two requesters at once never take each
    // other's answer or name. The client waits against a deadline that a
    // signal does not move, and takes answers only from the service's socket.
    CServiceClient client(kAsrServiceSocket, "asragt");
    client.SetTimeout(answerTimeoutMs);
    AGT_MSG msg;
    buildAsrMsg(&msg, msgtype, msgdata != nullptr ? *msgdata : 0);
    // Cleared so that a failed send which sets no errno is logged as EIO and not with some older
    // error.
    errno = 0;
    if (!client.SendRecord(&msg, sizeof msg)) {
        log(LOG_WARNING, "CommunicateWithAsrSrvc() - could not send the request to %s (%s)\n",
            qxPath(kAsrServiceSocket).c_str(), strerror(errno != 0 ? errno : EIO));
        return 0;
    }
    char answer[50];
    memset(answer, 0, sizeof answer);
    // Goes in as the room in the buffer and is compared below as the length of the answer.
    int n = sizeof answer;
    if (!client.ReadReply(answer, &n)) {
        log(LOG_WARNING, "CommunicateWithAsrSrvc() - no answer from the service within %d ms\n", answerTimeoutMs);
        return 0;
    }
    // Only the exact expected bytes count as a confirmation; an answer that is longer, shorter or
    // different is treated like none.
    if (n != ASR_SERVICE_ANSWER_SIZE || memcmp(answer, ASR_SERVICE_ANSWER, ASR_SERVICE_ANSWER_SIZE) != 0) {
        log(LOG_WARNING, "CommunicateWithAsrSrvc() - service did not sent the apropriate msg\n");
        return 0;
    }
    return 1;
}

// Checks first, then asks the service, and stores last. If the service does not confirm, the
// stored timeout keeps its old value. With a CommSvcFlag other than 1 the service is not asked.
int AsrSetHWtimeout(int HWtimeout, int CommSvcFlag)
{
    if (!inRange(HWtimeout, ASR_HWTIMEOUT_MIN, ASR_HWTIMEOUT_MAX)) {
        log(LOG_WARNING, "Timeout out of range: [%d-%d]\n", ASR_HWTIMEOUT_MIN, ASR_HWTIMEOUT_MAX);
        return fail(ASR_FAIL_RANGE);
    }
    int pollTime = ASR_SWPOLLTIME_DEFAULT;   // what the service stores when none is there
    if (!AsrGetRegistrySWpollTime(&pollTime))
        pollTime = ASR_SWPOLLTIME_DEFAULT;
    // The timeout has to be strictly greater: with a stored poll time of 5, a timeout of 5 is
    // refused even when it lies in the allowed range.
    if (HWtimeout <= pollTime) {
        log(LOG_WARNING, "AsrSetHWtimeout() - HW timeout must be greater than the SW poll time (%d)\n", pollTime);
        return fail(ASR_FAIL_RANGE);
    }
    if (CommSvcFlag == 1 && !CommunicateWithAsrSrvc(HWTIMEOUT_AGT_MSG, &HWtimeout))
        return fail(ASR_FAIL_SERVICE);
    if (!AsrSetRegistryHWtimeout(HWtimeout))
        return fail(ASR_FAIL_STORE);
    return succeed();
}

// The limit comes from the caller and is not read from the registry here, so curHWtimeout has to
// be the timeout really in force.
int AsrSetSWpollTime(int pollTime, int curHWtimeout, int CommSvcFlag)
{
    if (pollTime >= curHWtimeout) {
        log(LOG_WARNING, "AsrSetSWpollTime() - SW poll time value must be less than HW timeout (%d)\n", curHWtimeout);
        return fail(ASR_FAIL_RANGE);
    }
    if (CommSvcFlag == 1 && pollTime < 0) {
        log(LOG_WARNING, "AsrSetSWpollTime() - the service takes no negative poll time (%d)\n", pollTime);
        return fail(ASR_FAIL_RANGE);
    }
    if (CommSvcFlag == 1 && !CommunicateWithAsrSrvc(SWPOLLTIME_AGT_MSG, &pollTime))
        return fail(ASR_FAIL_SERVICE);
    if (!AsrSetRegistrySWpollTime(pollTime))
        return fail(ASR_FAIL_STORE);
    return succeed();
}

int AsrSetTimeoutAction(int action, int CommSvcFlag)
{
    // Has to come before the store: getActionRegStr() would turn an unknown action into "n" and
    // save it as no action without an error.
    if (!validAction(action)) {
        log(LOG_WARNING, "CheckAction() - Valid actions are %d, %d and %d\n", ASR_ACTION_NONE, ASR_ACTION_RESET,
            ASR_ACTION_POWER_CYCLE);
        return fail(ASR_FAIL_RANGE);
    }
    if (CommSvcFlag == 1 && !CommunicateWithAsrSrvc(ACTION_AGT_MSG, &action))
        return fail(ASR_FAIL_SERVICE);
    if (!AsrSetRegistryTimeoutAction(getActionRegStr(action)))
        return fail(ASR_FAIL_STORE);
    return succeed();
}

int AsrSetMaxASRCount(int count)
{
    if (!inRange(count, ASR_MAXCOUNT_MIN, ASR_MAXCOUNT_MAX)) {
        log(LOG_WARNING, "ASR count out of range: [%d-%d]\n", ASR_MAXCOUNT_MIN, ASR_MAXCOUNT_MAX);
        return fail(ASR_FAIL_RANGE);
    }
    if (!AsrSetRegistryMaxConsASR(count))
        return fail(ASR_FAIL_STORE);
    return succeed();
}

int AsrSetCurASRCount(int count)
{
    if (count < 0) {
        log(LOG_WARNING, "AsrSetCurASRCount() - cur ASR count can not be negative\n");
        return fail(ASR_FAIL_RANGE);
    }
    if (!AsrSetRegistryCurConsASR(count))
        return fail(ASR_FAIL_STORE);
    return succeed();
}

int AsrGetHWtimeout(int* HWtimeout)
{
    return AsrGetRegistryHWtimeout(HWtimeout);
}

int AsrGetSWpollTime(int* pollTime)
{
    return AsrGetRegistrySWpollTime(pollTime);
}

int AsrGetMaxASRCount(int* count)
{
    return AsrGetRegistryMaxASRCount(count);
}

int AsrGetCurASRCount(int* count)
{
    return AsrGetRegistryCurASRCount(count);
}

int AsrGetTimeoutAction(int* action)
{
    if (action == nullptr)
        return 0;
    char letter[20];
    if (!AsrGetRegistryTimeoutAction(letter, sizeof letter))
        return 0;
    // An unknown letter puts -1 into *action and returns 0, so the caller may use *action only
    // after a 1.
    int flag = getActionFlag(letter);
    *action = flag;
    return flag < 0 ? 0 : 1;
}

// Fills all five outputs unless one of the pointers is null, in which case none is written. A
// missing or unreadable value gets its default, which is also stored. A result of 0 with valid
// pointers means that a default could not be stored; the outputs can still be used.
int AsrGetAllParamsFromRegistry(int* hwPoptime, int* swPolltime, int* action, int* maxCount, int* currentCount)
{
    if (hwPoptime == nullptr || swPolltime == nullptr || action == nullptr || maxCount == nullptr ||
        currentCount == nullptr)
        return 0;
    bool stored = true;
    if (!AsrGetHWtimeout(hwPoptime)) {
        // The default lies in its range; a stored poll time it does not
        // exceed is the service's to replace, not a reason to store nothing.
        *hwPoptime = ASR_HWTIMEOUT_DEFAULT;
        // The store call stands left of && so that it runs even after an earlier failure; the
        // other way round, one failure would skip the remaining defaults.
        stored = AsrSetRegistryHWtimeout(ASR_HWTIMEOUT_DEFAULT) && stored;
    }
    if (!AsrGetSWpollTime(swPolltime)) {
        *swPolltime = ASR_SWPOLLTIME_DEFAULT;
        // Needs the hardware timeout settled above as its limit, so the two blocks cannot be
        // swapped. If a stored timeout is not greater than the default poll time, the setter
        // refuses and the function returns 0, with the default still in *swPolltime. The flag 0
        // keeps the service out of it.
        stored = AsrSetSWpollTime(ASR_SWPOLLTIME_DEFAULT, *hwPoptime, 0) && stored;
    }
    if (!AsrGetTimeoutAction(action)) {
        *action = ASR_ACTION_DEFAULT;
        stored = AsrSetTimeoutAction(ASR_ACTION_DEFAULT, 0) && stored;
    }
    if (!AsrGetMaxASRCount(maxCount)) {
        *maxCount = ASR_MAXCOUNT_DEFAULT;
        stored = AsrSetMaxASRCount(ASR_MAXCOUNT_DEFAULT) && stored;
    }
    if (!AsrGetCurASRCount(currentCount)) {
        *currentCount = ASR_CURCOUNT_DEFAULT;
        stored = AsrSetCurASRCount(ASR_CURCOUNT_DEFAULT) && stored;
    }
    return stored ? 1 : 0;
}

}   // extern "C"
