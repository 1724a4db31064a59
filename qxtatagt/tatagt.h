// qxtatagt: the tattoo MIB (.1.3.6.1.4.1.47319.2.23.32), the adapter and
// disk inventory of the tattoo service.
#ifndef QX_TATAGT_H
#define QX_TATAGT_H

#include "agent.h"

bool loadObjects(const AgentRequest& request);

// Before the lookup: a request for a cell of the drive table asks for the
// disk count and that cell together, so that it waits for the service once.
bool prepareRequest(const AgentRequest& request);

// Forgets what this run has asked the service (for tests that change it).
void resetTattooAgent();

int agtAdapterCount(int index, const SnmpOid& oid);
int agtDriveCount(int index, const SnmpOid& oid);
// The drive table's instances, column by column, each row within a column.
bool setTattooDriveOid(bool fFirst, SnmpOid& oOid);

bool getTatAgtVersion(int index, SnmpValue* value, const SnmpOid& oid);
bool getTatAgtRevision(int index, SnmpValue* value, const SnmpOid& oid);
bool getTatAgtMibVersion(int index, SnmpValue* value, const SnmpOid& oid);
bool getTatAgtMibRevision(int index, SnmpValue* value, const SnmpOid& oid);
bool getTatAgtnAdapters(int index, SnmpValue* value, const SnmpOid& oid);
bool getTatAgtAdapterIndex(int index, SnmpValue* value, const SnmpOid& oid);
bool getTatAgtAdapterPort(int index, SnmpValue* value, const SnmpOid& oid);
bool getTatAgtAdapterName(int index, SnmpValue* value, const SnmpOid& oid);
bool getTatAgtAdapterMfg(int index, SnmpValue* value, const SnmpOid& oid);
bool getTatAgtDriverVersion(int index, SnmpValue* value, const SnmpOid& oid);
bool getTatAgtAdapterClass(int index, SnmpValue* value, const SnmpOid& oid);
bool getTatAgtnDrives(int index, SnmpValue* value, const SnmpOid& oid);
bool getTatAgtDriveIndex(int index, SnmpValue* value, const SnmpOid& oid);
bool getTatAgtDriveAdapter(int index, SnmpValue* value, const SnmpOid& oid);
bool getTatAgtDriveChannel(int index, SnmpValue* value, const SnmpOid& oid);
bool getTatAgtDriveTargetID(int index, SnmpValue* value, const SnmpOid& oid);
bool getTatAgtDriverProdRev(int index, SnmpValue* value, const SnmpOid& oid);
bool getTatAgtDriveVendor(int index, SnmpValue* value, const SnmpOid& oid);
bool getTatAgtDriveDateCode(int index, SnmpValue* value, const SnmpOid& oid);
bool getTatAgtDriveSerialNumber(int index, SnmpValue* value, const SnmpOid& oid);
bool getTatAgtDriveQXProductID(int index, SnmpValue* value, const SnmpOid& oid);
bool getTatAgtDriveLetters(int index, SnmpValue* value, const SnmpOid& oid);
bool getTatAgtDriveRaidLevel(int index, SnmpValue* value, const SnmpOid& oid);
bool getTatAgtDriveWasTattooed(int index, SnmpValue* value, const SnmpOid& oid);
bool setTatAgtDriveWasTattooed(int index, const SnmpValue& value, const SnmpOid& oid);
bool getTatAgtRefreshDriveTbl(int index, SnmpValue* value, const SnmpOid& oid);
bool setTatAgtRefreshDriveTbl(int index, const SnmpValue& value, const SnmpOid& oid);
bool getTatAgtRefreshStatus(int index, SnmpValue* value, const SnmpOid& oid);

#endif
