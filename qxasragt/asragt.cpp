#include "asragt.h"

#include "asrparams.h"
#include "object.h"
#include "subtrees.h"

namespace {

const char MIB[] = QX_SUBTREE_QXASRAGT;

// read is one of the parameter getters, which return 0 on failure; value is then left unset.
bool integerOf(int index, SnmpValue* value, int (*read)(int*))
{
    int v = 0;
    if (index != 0 || !read(&v))
        return false;
    return value->setValue(v);
}

// A refused value is the manager's mistake (wrong-value); a service that
// did not take it, or a registry that could not store it, is not
// (commit-failed). Either way nothing was stored.
bool answerFailure()
{
    // Has to run directly after the failed setter, because AsrLastFailure() tells only about the
    // latest one.
    snmpSetError(AsrLastFailure() == ASR_FAIL_RANGE ? SNMP_ERR_WRONG_VALUE : SNMP_ERR_COMMIT_FAILED);
    return false;
}

}   // namespace

bool getRevMajor(int index, SnmpValue* value, const SnmpOid&)
{
    return index == 0 && value->setValue(1);
}

bool getRevMinor(int index, SnmpValue* value, const SnmpOid&)
{
    return index == 0 && value->setValue(0);
}

bool getMaxConsecutiveASR(int index, SnmpValue* value, const SnmpOid&)
{
    return integerOf(index, value, AsrGetMaxASRCount);
}

bool setMaxConsecutiveASR(int index, const SnmpValue& value, const SnmpOid&)
{
    if (index != 0)
        return false;
    return AsrSetMaxASRCount(value.asInteger()) ? true : answerFailure();
}

bool getCurrentConsecutiveASR(int index, SnmpValue* value, const SnmpOid&)
{
    return integerOf(index, value, AsrGetCurASRCount);
}

bool getTimeOutInterval(int index, SnmpValue* value, const SnmpOid&)
{
    return integerOf(index, value, AsrGetHWtimeout);
}

bool setTimeOutInterval(int index, const SnmpValue& value, const SnmpOid&)
{
    if (index != 0)
        return false;
    // The 1 sends the time-out to the running service first; it is stored only if the service
    // accepts it.
    return AsrSetHWtimeout(value.asInteger(), 1) ? true : answerFailure();
}

// The poll time the service kicks at: the stored one, unless the service
// replaces it because it is not below the time-out (a missing time-out is
// the default the service stores at its start).
bool getKickInterval(int index, SnmpValue* value, const SnmpOid&)
{
    int pollTime = 0, hwTimeout = ASR_HWTIMEOUT_DEFAULT;
    if (index != 0 || !AsrGetSWpollTime(&pollTime))
        return false;
    if (!AsrGetHWtimeout(&hwTimeout))
        hwTimeout = ASR_HWTIMEOUT_DEFAULT;
    return value->setValue(AsrUsableSWpollTime(pollTime, AsrUsableHWtimeout(hwTimeout)));
}

bool getTimeoutAction(int index, SnmpValue* value, const SnmpOid&)
{
    int action = 0;
    // Holds the longest action text, "power cycle", with its NUL: 12 bytes.
    char text[12];
    if (index != 0 || !AsrGetTimeoutAction(&action) || !getActionFullStr(action, text))
        return false;
    return value->setValue(text, 0);
}

bool loadObjects(const AgentRequest&)
{
    SnmpRegistrar reg(objects, MIB);
    reg.revision(getRevMajor, getRevMinor);
    // Only the two read-write scalars are given a setter.
    reg.scalar(".2.1.0", SNMP_INTEGER, SNMP_READWRITE, getMaxConsecutiveASR, setMaxConsecutiveASR);
    reg.scalar(".2.2.0", SNMP_INTEGER, SNMP_READONLY, getCurrentConsecutiveASR);
    reg.scalar(".2.3.0", SNMP_INTEGER, SNMP_READWRITE, getTimeOutInterval, setTimeOutInterval);
    reg.scalar(".2.4.0", SNMP_INTEGER, SNMP_READONLY, getKickInterval);
    reg.scalar(".2.5.0", SNMP_STRING, SNMP_READONLY, getTimeoutAction);
    return true;
}

AgentSpec asragtSpec()
{
    AgentSpec agent = makeAgentSpec("qxasragt", "Automatic System Restart", loadObjects);
    agent.banner = BANNER_TABS;
    return agent;
}
