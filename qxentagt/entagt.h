// The entity agent: the server as a managed entity (management URLs,
// identity, support phone) and the table of the components registered in
// the component file /usr/qxserver/etc/qxentagt.ini.
#ifndef QX_ENTAGT_H
#define QX_ENTAGT_H

#include "agent.h"

// The table hook (agent.h): the whole table, whatever the request.
bool loadObjects(const AgentRequest& request);

// Rows of the component table, read from the file at each call and never negative. Both arguments
// are ignored.
int entityInfoCount(int index, const SnmpOid& oid);

// All getters put their answer into value and ignore oid. For scalars such as this one index is
// ignored too.
bool getDefaultURL(int index, SnmpValue* value, const SnmpOid& oid);
// A setter returns false when nothing was stored. A refusal sets its own SNMP error first; a lock
// or write failure sets none and becomes commit-failed.
bool setDefaultURL(int index, const SnmpValue& value, const SnmpOid& oid);
// Works on the same stored URL as getDefaultURL.
bool getManagementServerURL(int index, SnmpValue* value, const SnmpOid& oid);
bool setManagementServerURL(int index, const SnmpValue& value, const SnmpOid& oid);
// Answers the serial number, as getSerialNumber does.
bool getID(int index, SnmpValue* value, const SnmpOid& oid);
bool getHealth(int index, SnmpValue* value, const SnmpOid& oid);
bool getManufacturer(int index, SnmpValue* value, const SnmpOid& oid);
bool getProduct(int index, SnmpValue* value, const SnmpOid& oid);
bool getVersion(int index, SnmpValue* value, const SnmpOid& oid);
bool getHWVersion(int index, SnmpValue* value, const SnmpOid& oid);
bool getROMVersion(int index, SnmpValue* value, const SnmpOid& oid);
bool getSerialNumber(int index, SnmpValue* value, const SnmpOid& oid);
// Refuses every value as not writable, as does setAssetNumber.
bool setSerialNumber(int index, const SnmpValue& value, const SnmpOid& oid);
bool getAssetNumber(int index, SnmpValue* value, const SnmpOid& oid);
bool setAssetNumber(int index, const SnmpValue& value, const SnmpOid& oid);
bool getPhone(int index, SnmpValue* value, const SnmpOid& oid);
bool setPhone(int index, const SnmpValue& value, const SnmpOid& oid);
// From here to setIPAddress index selects the row, counted from 0, so 0 means Component1. The
// handlers do no range check: the caller must keep index below entityInfoCount.
bool getIndex(int index, SnmpValue* value, const SnmpOid& oid);
bool getObjectID(int index, SnmpValue* value, const SnmpOid& oid);
bool getRelationShipType(int index, SnmpValue* value, const SnmpOid& oid);
bool getUniqueID(int index, SnmpValue* value, const SnmpOid& oid);
bool getURL(int index, SnmpValue* value, const SnmpOid& oid);
bool setURL(int index, const SnmpValue& value, const SnmpOid& oid);
bool getURLLabel(int index, SnmpValue* value, const SnmpOid& oid);
bool setURLLabel(int index, const SnmpValue& value, const SnmpOid& oid);
bool getIPAddress(int index, SnmpValue* value, const SnmpOid& oid);
bool setIPAddress(int index, const SnmpValue& value, const SnmpOid& oid);
// A scalar again, answered with an empty text.
bool getClusterName(int index, SnmpValue* value, const SnmpOid& oid);

// "Component%d" of component i into a zero-filled buffer.
void getComponentSection(char* buffer, int size, int i);

#endif
