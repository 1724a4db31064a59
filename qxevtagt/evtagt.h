// qxevtagt: the event log MIB (.1.3.6.1.4.1.47319.2.23.19).
#ifndef QX_EVTAGT_H
#define QX_EVTAGT_H

#include "agent.h"

// The value a set of the erase object must carry before the log is cleared.
enum { ERASE_LOG_GUARD = 0x45524153 };   // 1163018579

// The table hook (agent.h): the whole table, whatever the request.
bool loadObjects(const AgentRequest& request);

// records * 100 / (records + free slots); 0 when both are 0.
int percentFull(int records, int freeSlots);

// Forgets what this run has read of the log (for tests that change it).
void resetEventLogAgent();

int entryCount(int index, const SnmpOid& oid);

bool getRevMajor(int index, SnmpValue* value, const SnmpOid& oid);
bool getRevMinor(int index, SnmpValue* value, const SnmpOid& oid);
bool getEccPresent(int index, SnmpValue* value, const SnmpOid& oid);
bool getPostPresent(int index, SnmpValue* value, const SnmpOid& oid);
bool getTempVoltagePresent(int index, SnmpValue* value, const SnmpOid& oid);
bool getAsrPresent(int index, SnmpValue* value, const SnmpOid& oid);
bool getNmiPresent(int index, SnmpValue* value, const SnmpOid& oid);
bool getPercentFull(int index, SnmpValue* value, const SnmpOid& oid);
bool getLastErasedDate(int index, SnmpValue* value, const SnmpOid& oid);
bool getErasures(int index, SnmpValue* value, const SnmpOid& oid);
bool getEraseLog(int index, SnmpValue* value, const SnmpOid& oid);
bool setEraseLog(int index, const SnmpValue& value, const SnmpOid& oid);
bool getEntryIndex(int index, SnmpValue* value, const SnmpOid& oid);
bool getEntryDate(int index, SnmpValue* value, const SnmpOid& oid);
bool getEntryDescr(int index, SnmpValue* value, const SnmpOid& oid);
bool getEntryTrapId(int index, SnmpValue* value, const SnmpOid& oid);
bool getEntryVB1(int index, SnmpValue* value, const SnmpOid& oid);
bool getEntryVB2(int index, SnmpValue* value, const SnmpOid& oid);
bool getEntryVB3(int index, SnmpValue* value, const SnmpOid& oid);
bool getEntryVB4(int index, SnmpValue* value, const SnmpOid& oid);
bool getEntryVB5(int index, SnmpValue* value, const SnmpOid& oid);
bool getEntryVB6(int index, SnmpValue* value, const SnmpOid& oid);
bool getEntryVB7(int index, SnmpValue* value, const SnmpOid& oid);
bool getEntryVB8(int index, SnmpValue* value, const SnmpOid& oid);
bool getNumberOfEvents(int index, SnmpValue* value, const SnmpOid& oid);

#endif
