// The registry values of the restart parameters, each read or written as it
// is: the checks belong to the parameter functions.
#include "asrparams.h"

#include "log.h"
#include "registry.h"

#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// The returned string is a temporary: callers take c_str() inside the same call expression, so the
// pointer stays valid until that call returns.
std::string fullKey(const char* valueName)
{
    return std::string(ASR_REG_SECTION) + "=" + valueName;
}

// The value goes through an int32_t so that 4 bytes are stored, the size readInt insists on. The
// caller's name is passed in because it appears in the warning.
int writeInt(const char* function, const char* valueName, int value)
{
    int32_t v = value;
    if (SetRegData(fullKey(valueName).c_str(), &v, sizeof v) != 0) {
        log(LOG_WARNING, "%s() - write error\n", function);
        return 0;
    }
    // Flushes file buffers before success is reported, so the new value does not wait in memory
    // while the machine may restart.
    sync();
    return 1;
}

// An int32 is stored as 4 bytes: anything else is no value of ours.
int readInt(const char* function, const char* valueName, int* value)
{
    int32_t v = 0;
    unsigned int stored = 0;
    // The null test comes first, so nothing is read without a target. On any failure *value keeps
    // what the caller put there.
    if (value == nullptr || GetRegDataEx(fullKey(valueName).c_str(), &v, sizeof v, &stored) != 0 ||
        stored != sizeof v) {
        log(LOG_WARNING, "%s() - read error\n", function);
        return 0;
    }
    *value = v;
    return 1;
}

}   // namespace

extern "C" {

int AsrSetRegistryHWtimeout(int HWtimeout)
{
    return writeInt("AsrSetRegistryHWtimeout", "HWTimeout", HWtimeout);
}

int AsrGetRegistryHWtimeout(int* HWtimeout)
{
    return readInt("AsrGetRegistryHWtimeout", "HWTimeout", HWtimeout);
}

int AsrSetRegistrySWpollTime(int pollTime)
{
    return writeInt("AsrSetRegistrySWpollTime", "SWPollTime", pollTime);
}

int AsrGetRegistrySWpollTime(int* pollTime)
{
    return readInt("AsrGetRegistrySWpollTime", "SWPollTime", pollTime);
}

int AsrSetRegistryTimeoutAction(const char* actionStr)
{
    if (actionStr == nullptr || SetRegData(fullKey("TimeoutAction").c_str(), actionStr, strlen(actionStr)) != 0) {
        log(LOG_WARNING, "AsrSetRegistryTimeoutAction() - write error\n");
        return 0;
    }
    sync();
    return 1;
}

int AsrGetRegistryTimeoutAction(char* actionStr, int actionStrMaxLen)
{
    if (actionStr == nullptr || actionStrMaxLen <= 0) {
        log(LOG_WARNING, "AsrGetRegistryTimeoutAction() - read error\n");
        return 0;
    }
    // One byte kept for the NUL: a binary value is not terminated by the read.
    memset(actionStr, 0, static_cast<size_t>(actionStrMaxLen));
    // A 12-byte buffer asks for at most 11 bytes, which leaves the last one for the terminator.
    if (GetRegData(fullKey("TimeoutAction").c_str(), actionStr, static_cast<unsigned>(actionStrMaxLen - 1)) != 0) {
        actionStr[0] = '\0';
        log(LOG_WARNING, "AsrGetRegistryTimeoutAction() - read error\n");
        return 0;
    }
    actionStr[actionStrMaxLen - 1] = '\0';
    return 1;
}

int AsrSetRegistryMaxConsASR(int count)
{
    return writeInt("AsrSetRegistryMaxConsASR", "MaxConsecutiveASR", count);
}

// Reads the value that AsrSetRegistryMaxConsASR writes, despite the differing function names.
int AsrGetRegistryMaxASRCount(int* count)
{
    return readInt("AsrGetRegistryMaxASRCount", "MaxConsecutiveASR", count);
}

int AsrSetRegistryCurConsASR(int count)
{
    return writeInt("AsrSetRegistryCurConsASR", "CurConsecutiveASR", count);
}

int AsrGetRegistryCurASRCount(int* count)
{
    return readInt("AsrGetRegistryCurASRCount", "CurConsecutiveASR", count);
}

int AsrSetRegistryCountBoot(const char* bootId)
{
    if (bootId == nullptr || SetRegData(fullKey("CurConsecutiveASRBoot").c_str(), bootId, strlen(bootId)) != 0) {
        log(LOG_WARNING, "AsrSetRegistryCountBoot() - write error\n");
        return 0;
    }
    sync();
    return 1;
}

int AsrGetRegistryCountBoot(char* bootId, int bootIdMaxLen)
{
    if (bootId == nullptr || bootIdMaxLen <= 0)
        return 0;
    memset(bootId, 0, static_cast<size_t>(bootIdMaxLen));
    if (GetRegData(fullKey("CurConsecutiveASRBoot").c_str(), bootId, static_cast<unsigned>(bootIdMaxLen - 1)) != 0) {
        bootId[0] = '\0';
        return 0;
    }
    return 1;
}

}   // extern "C"
