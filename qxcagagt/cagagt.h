// qxcagagt: the drive cage MIB (.1.3.6.1.4.1.47319.2.23.28), every value from
// the cage service.
#ifndef QX_CAGAGT_H
#define QX_CAGAGT_H

#include "agent.h"

// Main hands this to the agent as the loader of its object table, and the tests load the same
// table through it to send requests in-process.
bool loadObjects(const AgentRequest& request);

// Before the lookup: a request for a cell of the drive table asks for the
// drive count and that cell together, so that it waits for the service once.
bool prepareRequest(const AgentRequest& request);

// Forgets what this run has asked the service (for tests that change it).
void resetCageAgent();

// Gives the drive table its number of rows. Without an answer from the service the count is 0, so
// a set on a row then finds no such object instead of failing.
int countDrives(int index, const SnmpOid& oid);

bool getAgentVersion(int index, SnmpValue* value, const SnmpOid& oid);
bool getAgentRevision(int index, SnmpValue* value, const SnmpOid& oid);
bool getMibVersion(int index, SnmpValue* value, const SnmpOid& oid);
bool getMibRevision(int index, SnmpValue* value, const SnmpOid& oid);
bool getCageDrives(int index, SnmpValue* value, const SnmpOid& oid);
bool getCageInfoSize(int index, SnmpValue* value, const SnmpOid& oid);
// The size and the records come from separate requests, so the shorter of the two wins: a size of
// 72 with 36 bytes of records shows 36 bytes.
bool getCageInfo(int index, SnmpValue* value, const SnmpOid& oid);
bool getCageStatus(int index, SnmpValue* value, const SnmpOid& oid);
bool getCageFlashAdapterType(int index, SnmpValue* value, const SnmpOid& oid);
bool setCageFlashAdapterType(int index, const SnmpValue& value, const SnmpOid& oid);
bool getCageFlashAdapterNumber(int index, SnmpValue* value, const SnmpOid& oid);
bool setCageFlashAdapterNumber(int index, const SnmpValue& value, const SnmpOid& oid);
bool getCageFlashChannelNumber(int index, SnmpValue* value, const SnmpOid& oid);
bool setCageFlashChannelNumber(int index, const SnmpValue& value, const SnmpOid& oid);
bool setCageFlashCount(int index, const SnmpValue& value, const SnmpOid& oid);
bool getCageFlashStatus(int index, SnmpValue* value, const SnmpOid& oid);
bool getDrivesCount(int index, SnmpValue* value, const SnmpOid& oid);
bool getDrivesIndex(int index, SnmpValue* value, const SnmpOid& oid);
bool getDrivesI2cAddr(int index, SnmpValue* value, const SnmpOid& oid);
bool getDrivesScsiId(int index, SnmpValue* value, const SnmpOid& oid);
bool getDrivesLedState(int index, SnmpValue* value, const SnmpOid& oid);
// Takes level 0 or 1; 2 or -1 is a wrong value and does not reach the disk library. If the library
// fails, the set ends as a failed commit and the earlier level still reads back.
bool setDrivesLedState(int index, const SnmpValue& value, const SnmpOid& oid);
bool getDrivesLedSetStatus(int index, SnmpValue* value, const SnmpOid& oid);
bool getDrivesPresent(int index, SnmpValue* value, const SnmpOid& oid);
bool getCageFlashTargetId(int index, SnmpValue* value, const SnmpOid& oid);
bool setCageFlashTargetId(int index, const SnmpValue& value, const SnmpOid& oid);
bool setCageFlashOneCount(int index, const SnmpValue& value, const SnmpOid& oid);
bool getDriveFwStatus(int index, SnmpValue* value, const SnmpOid& oid);
// The value must equal CFirmware::KEY: KEY + 1 is a wrong value and leaves the status at 1, while
// the right key with no image downloaded fails the commit and leaves 2.
bool setDriveFwUpdate(int index, const SnmpValue& value, const SnmpOid& oid);
bool getDriveReadiness(int index, SnmpValue* value, const SnmpOid& oid);
bool getDriveFwDownloadUrl(int index, SnmpValue* value, const SnmpOid& oid);
// A URL the service refuses is a wrong value, and the URL stored before stays readable.
bool setDriveFwDownloadUrl(int index, const SnmpValue& value, const SnmpOid& oid);
bool getDriveFwDownloadSize(int index, SnmpValue* value, const SnmpOid& oid);
bool getDriveFwDownloadStatus(int index, SnmpValue* value, const SnmpOid& oid);
bool getDriveFwDownloadProxy(int index, SnmpValue* value, const SnmpOid& oid);
bool setDriveFwDownloadProxy(int index, const SnmpValue& value, const SnmpOid& oid);
bool getDriveFormatStatus(int index, SnmpValue* value, const SnmpOid& oid);

#endif
