// The trap destination agent: identification objects, and two string objects
// through which a manager adds or removes a destination of the trap
// destination file /usr/qxserver/etc/qxtraps.cfg.
#ifndef QX_TRCAGT_H
#define QX_TRCAGT_H

#include "agent.h"

#include <string>

// The table hook (agent.h): the whole table, whatever the request.
bool loadObjects(const AgentRequest& request);

int agentCount(int index, const SnmpOid& oid);

bool getMIBRevisionMajor(int index, SnmpValue* value, const SnmpOid& oid);
bool getMIBRevisionMinor(int index, SnmpValue* value, const SnmpOid& oid);
bool getAgentIndex(int index, SnmpValue* value, const SnmpOid& oid);
bool getAgentName(int index, SnmpValue* value, const SnmpOid& oid);
bool getAgentVersion(int index, SnmpValue* value, const SnmpOid& oid);
bool getAgentDate(int index, SnmpValue* value, const SnmpOid& oid);
bool getCfgRemove(int index, SnmpValue* value, const SnmpOid& oid);
bool setCfgRemove(int index, const SnmpValue& value, const SnmpOid& oid);
bool getCfgAdd(int index, SnmpValue* value, const SnmpOid& oid);
bool setCfgAdd(int index, const SnmpValue& value, const SnmpOid& oid);
bool getCfgRestart(int index, SnmpValue* value, const SnmpOid& oid);

// A destination a manager may name: a host name, an IPv4 address or an IPv6
// address (bare, or in brackets when a port follows), with an optional
// ":port"; never empty, never starting with "-", no blanks or control characters.
bool isValidTrapHost(const std::string& host);

// The destination file with a line "HOST public" appended unless a line
// already starts with the host. 0, or -1 when the file cannot be read.
int addHostEntry(const std::string& host, std::string* newContents);
// The destination file without the lines that start with the host (and
// without lines of separators only). 0 when a line was dropped for the host,
// -1 when none was or the file cannot be read.
int removeHostEntry(const std::string& host, std::string* newContents);

// Sends SIGHUP to the running qxnictrapd and qxevttrapd of this installation:
// processes whose executable is the program of that name in the directory of
// this program's own executable. Returns how many were signalled.
int signalTrapDaemons();

#endif
