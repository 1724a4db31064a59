// qxasragt: the automatic restart MIB (.1.3.6.1.4.1.47319.2.23.25). It shows
// the restart parameters the registry holds and lets a manager set the
// watchdog time-out (handed to the running restart service first) and the
// restart limit.
#ifndef QX_ASRAGT_H
#define QX_ASRAGT_H

#include "agent.h"

bool getRevMajor(int index, SnmpValue* value, const SnmpOid& oid);
bool getRevMinor(int index, SnmpValue* value, const SnmpOid& oid);
bool getMaxConsecutiveASR(int index, SnmpValue* value, const SnmpOid& oid);
bool setMaxConsecutiveASR(int index, const SnmpValue& value, const SnmpOid& oid);
bool getCurrentConsecutiveASR(int index, SnmpValue* value, const SnmpOid& oid);
bool getTimeOutInterval(int index, SnmpValue* value, const SnmpOid& oid);
bool setTimeOutInterval(int index, const SnmpValue& value, const SnmpOid& oid);
bool getKickInterval(int index, SnmpValue* value, const SnmpOid& oid);
bool getTimeoutAction(int index, SnmpValue* value, const SnmpOid& oid);

// The agent's description for agentMain.
AgentSpec asragtSpec();

#endif
