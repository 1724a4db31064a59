// The performance agent: memory and processor figures from sysinfo and the
// suite's major version, as read-only scalars.
#ifndef QX_PRFAGT_H
#define QX_PRFAGT_H

#include "agent.h"

#include <cstdint>
#include <sys/sysinfo.h>

// The table hook (agent.h): the whole table, whatever the request.
bool loadObjects(const AgentRequest& request);

bool getMemAvailBytes(int index, SnmpValue* value, const SnmpOid& oid);
bool getMemCommitLimit(int index, SnmpValue* value, const SnmpOid& oid);
bool getMemCommitedBytes(int index, SnmpValue* value, const SnmpOid& oid);
bool getPhysicalRAM(int index, SnmpValue* value, const SnmpOid& oid);
bool getProcUtil(int index, SnmpValue* value, const SnmpOid& oid);
bool getAgentMajorRevision(int index, SnmpValue* value, const SnmpOid& oid);

// A count of memory units in bytes, saturated at the largest Counter32.
uint32_t bytesOf(uint64_t units, uint32_t unit);
// The one-minute load average (scaled by 65536) times 100, truncated.
uint32_t loadPercent(unsigned long load);

// Where the getters take their figures (sysinfo unless a test says otherwise).
typedef int (*SysinfoSource)(struct sysinfo* info);
void setSysinfoSource(SysinfoSource source);   // nullptr: sysinfo

#endif
