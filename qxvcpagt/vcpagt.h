// qxvcpagt: the storage capacity MIB .1.3.6.1.4.1.47319.2.23.15 — the fixed
// drives in the order of the drive-name file, their settings (read-write),
// their current capacity and the sample history that qxvcptrapd records.
// The whole request runs under the capacity lock.
#ifndef QX_VCPAGT_H
#define QX_VCPAGT_H

#include "SharedFile.h"
#include "agent.h"
#include "drvinfo.h"

// The value a set of the clear-history object must carry.
enum { VCP_CLEAR_HIST_GUARD = 790498395 };

// How long a request waits for the daemon's pass to end.
enum { VCP_LOCK_TIMEOUT_MS = 10000 };

struct _InfoAgentTable {
    int index;
    char Name[40];
    char Version[8];
    unsigned char Date[6];
};

extern DrvInfo g_drvInfo;
extern SharedFile sf;
extern const _InfoAgentTable qxvzaSiAgent;

// The table hook (agent.h): the whole table, whatever the request.
bool loadObjects(const AgentRequest& request);
// Between the arguments and the lookup: file names, lock, drive list. A
// request that cannot start this way fails with commit-failed.
bool prepareRequest(const AgentRequest& request);
// The agent as main runs it.
AgentSpec vcpAgentSpec();
// Back to the state of a fresh process (for in-process tests).
void resetVcpAgent();

int agentCount(int position, const SnmpOid& oid);
int drvCount(int position, const SnmpOid& oid);
int histCount(int position, const SnmpOid& oid);

bool getRevMajor(int index, SnmpValue* value, const SnmpOid& oid);
bool getRevMinor(int index, SnmpValue* value, const SnmpOid& oid);
bool getAgentIndex(int index, SnmpValue* value, const SnmpOid& oid);
bool getAgentName(int index, SnmpValue* value, const SnmpOid& oid);
bool getAgentVersion(int index, SnmpValue* value, const SnmpOid& oid);
bool getAgentDate(int index, SnmpValue* value, const SnmpOid& oid);
bool getDrvNumOfDrives(int index, SnmpValue* value, const SnmpOid& oid);
bool getDrvIndex(int index, SnmpValue* value, const SnmpOid& oid);
bool getDrvName(int index, SnmpValue* value, const SnmpOid& oid);
bool getDrvTrapsEnabled(int index, SnmpValue* value, const SnmpOid& oid);
bool setDrvTrapsEnabled(int index, const SnmpValue& value, const SnmpOid& oid);
bool getDrvTrapsPollTime(int index, SnmpValue* value, const SnmpOid& oid);
bool setDrvTrapsPollTime(int index, const SnmpValue& value, const SnmpOid& oid);
bool getDrvHistSampleTime(int index, SnmpValue* value, const SnmpOid& oid);
bool setDrvHistSampleTime(int index, const SnmpValue& value, const SnmpOid& oid);
bool getDrvLoThreshold(int index, SnmpValue* value, const SnmpOid& oid);
bool setDrvLoThreshold(int index, const SnmpValue& value, const SnmpOid& oid);
bool getDrvWarnThreshold(int index, SnmpValue* value, const SnmpOid& oid);
bool setDrvWarnThreshold(int index, const SnmpValue& value, const SnmpOid& oid);
bool getDrvCritThreshold(int index, SnmpValue* value, const SnmpOid& oid);
bool setDrvCritThreshold(int index, const SnmpValue& value, const SnmpOid& oid);
bool getDrvTotalNumDirEntries(int index, SnmpValue* value, const SnmpOid& oid);
bool getDrvTotalNumDirEntriesUsed(int index, SnmpValue* value, const SnmpOid& oid);
bool getDrvCurrentTotal(int index, SnmpValue* value, const SnmpOid& oid);
bool getDrvCurrentAvailable(int index, SnmpValue* value, const SnmpOid& oid);
bool getDrvNumOfSamples(int index, SnmpValue* value, const SnmpOid& oid);
bool getDrvClearHist(int index, SnmpValue* value, const SnmpOid& oid);
bool setDrvClearHist(int index, const SnmpValue& value, const SnmpOid& oid);
bool getHistDriveIndex(int index, SnmpValue* value, const SnmpOid& oid);
bool getHistIndex(int index, SnmpValue* value, const SnmpOid& oid);
bool getHistSample(int index, SnmpValue* value, const SnmpOid& oid);

#endif
