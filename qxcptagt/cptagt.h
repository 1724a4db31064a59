// The MIB-II compatibility agent: the system group objects a management
// console expects (object identifier, contact, name, location, services)
// and zeros for four interface counters the host does not keep. Contact
// and location live in the registry; the name is the host name.
#ifndef QX_CPTAGT_H
#define QX_CPTAGT_H

#include "agent.h"

#include <string>

// The table hook (agent.h): the whole table, whatever the request.
bool loadObjects(const AgentRequest& request);

int getIfCount(int index, const SnmpOid& oid);

bool getObjectId(int index, SnmpValue* value, const SnmpOid& oid);
bool getContact(int index, SnmpValue* value, const SnmpOid& oid);
bool setContact(int index, const SnmpValue& value, const SnmpOid& oid);
bool getName(int index, SnmpValue* value, const SnmpOid& oid);
bool setName(int index, const SnmpValue& value, const SnmpOid& oid);
bool getLocation(int index, SnmpValue* value, const SnmpOid& oid);
bool setLocation(int index, const SnmpValue& value, const SnmpOid& oid);
bool getServices(int index, SnmpValue* value, const SnmpOid& oid);
bool getIfZero(int index, SnmpValue* value, const SnmpOid& oid);

// Not empty, at most 64 characters, letters, digits, "-", "." and "_" only.
bool IsValidHostName(const std::string& name);

// The network file with the host name set: every line whose key is
// HOSTNAME becomes HOSTNAME="name"; other lines (comments, DHCP_HOSTNAME=)
// stay as they are; without such a line one is appended.
std::string withHostName(const std::string& networkFile, const std::string& name);

// Renames the host: the network file first, then the kernel's host name,
// then /etc/HOSTNAME; without a network file, /etc/hostname and then the
// kernel's host name. 0, -1 for an invalid name (nothing done), -2 when a
// step failed, in which case the host name and the files are as they were.
int MySetHostName(const std::string& name);

#endif
