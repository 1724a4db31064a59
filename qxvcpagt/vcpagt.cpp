/*
 * Answers SNMP requests for drive capacity, settings and sample history. The agent description
 * hands out two hooks: one registers every object with its row counter and its get and set
 * functions, the other runs before the lookup, takes the lock and fills the shared drive list. The
 * getters and setters then turn a 0-based row into a mount point through that list, and use the
 * mount point as the key to the settings and history files. They depend on the preparation having
 * succeeded, since the paths, the lock and the list all come from it.
 */
#include "vcpagt.h"

#include "log.h"
#include "object.h"
#include "subtrees.h"
#include "qxvolcap.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <unistd.h>

// Built with false, unlike the live list in prepareRequest, and filled there. Every row lookup and
// drive count in a request reads this one list, so rows keep the same meaning from the first
// lookup to the last.
DrvInfo g_drvInfo(false);
SharedFile sf;
const _InfoAgentTable qxvzaSiAgent = {0, "Storage Capacity Agent", "A.01.02", {0x60, 0x02, 0x17, 0x00, 0x00, 0x00}};

namespace {

// Prefix for all the registrations in loadObjects; the numbers given there are relative to it.
const char MIB[] = QX_SUBTREE_QXVCPAGT;

// The mount point of drive row index (0-based); logged under fn when there is none.
bool driveName(const char* fn, int index, std::string* name)
{
    // On failure the callers stop at once, because name then holds no usable key for the files.
    if (!g_drvInfo.GetDrvName(index, name)) {
        log(LOG_WARNING, "%s() - can't get drive name for index  %d\n", fn, index);
        return false;
    }
    return true;
}

// The drive row (0-based) of a history instance: its first index arc.
int histDrive(const SnmpOid& oid)
{
    // The instance ends in drive then sample, both counted from 1. For an ending of 2.5 the arc
    // before the last is 2, so the result is row 1. An identifier with fewer than two arcs gives
    // -1.
    return oid.idSize() >= 2 ? oid.idAt(oid.idSize() - 2) - 1 : -1;
}

bool GetCFGIntKey(const char* fn, int index, int typeCode, SnmpValue* value)
{
    std::string name;
    if (!driveName("GetCFGIntKey", index, &name))
        return false;
    int v = 0;
    // The read reports success as 0, so v is passed on only after that and its starting 0 is not
    // returned for a failed read.
    if (ReadCFGFileKey(name.c_str(), typeCode, &v) != 0) {
        log(LOG_WARNING, "%s() - error for index  %d\n", fn, index);
        return false;
    }
    return value->setValue(v);
}

// A set answers wrong-value for a value outside the setting's range (the
// write logs why and stores nothing) and commit-failed when it cannot be stored.
bool setSetting(const char* fn, int index, const SnmpValue& value, int typeCode,
                int (*write)(const char* mountPoint, int typeCode, int value))
{
    std::string name;
    if (!driveName(fn, index, &name))
        return false;
    int v = value.asInteger();
    // The write comes first and decides; the range is looked at only after a failure, to choose
    // the error. An in-range value that could not be stored is logged here and returned as false
    // without an error code being set in this function.
    if (write(name.c_str(), typeCode, v) == 0)
        return true;
    if (!CFGValueInRange(typeCode, v)) {
        snmpSetError(SNMP_ERR_WRONG_VALUE);
        return false;
    }
    log(LOG_WARNING, "%s() - error for index  %d\n", fn, index);
    return false;
}

// This and the next two wrappers give single-setting writers the signature setSetting expects. The
// type code is dropped because the writer called already fixes the setting.
int writeTrapEnabled(const char* m, int, int v)
{
    return WriteCFGTrapEnabled(m, v);
}
int writePollTime(const char* m, int, int v)
{
    return WriteCFGPollTime(m, v);
}
int writeSampleTime(const char* m, int, int v)
{
    return WriteCFGSampleTime(m, v);
}
// The three thresholds share one writer, so here the code must be passed through to tell them
// apart.
int writeThreshold(const char* m, int code, int v)
{
    return WriteCFGThreshold(m, code, v);
}

bool setThreshold(const char* fn, int index, const SnmpValue& value, int typeCode)
{
    std::string name;
    if (!driveName("setThreshold", index, &name))
        return false;
    return setSetting(fn, index, value, typeCode, writeThreshold);
}

bool capacity(const char* fn, int index, SnmpValue* value, bool total)
{
    int t = 0, f = 0;
    // Both figures come from one call and total picks which is returned; the third result is not
    // wanted, hence the null pointer.
    if (!g_drvInfo.GetDrvCurrentCapacity(index, &t, &f, nullptr)) {
        log(LOG_WARNING, "%s() - error for index  %d\n", fn, index);
        return false;
    }
    return value->setValue(total ? t : f);
}

// Common exit for each failing step of prepareRequest, reached with or without the lock taken. It
// unlocks before closing, and its false result can be returned directly.
bool fail()
{
    sf.UnLock();
    sf.Close();
    snmpSetError(SNMP_ERR_COMMIT_FAILED);
    return false;
}

}   // namespace

bool loadObjects(const AgentRequest&)
{
    // Each row set names its counter and the number of index arcs: one for agents and drives, two
    // for samples, which are addressed by drive and then sample.
    const SnmpRows agents = {agentCount, 1, 1};
    const SnmpRows drives = {drvCount, 1, 1};
    const SnmpRows samples = {histCount, 2, 1};
    const SNMP_TYPE I = SNMP_INTEGER;
    const SNMP_ACCESS RO = SNMP_READONLY;
    const SNMP_ACCESS RW = SNMP_READWRITE;
    SnmpRegistrar add(objects, MIB);
    add.revision(getRevMajor, getRevMinor);
    add.agentTable({agents, getAgentIndex, getAgentName, getAgentVersion, getAgentDate});
    add.scalar(".3.1.0", I, RO, getDrvNumOfDrives);
    add.column(".3.2.1.1.1", drives, I, RO, getDrvIndex);
    add.column(".3.2.1.2.1", drives, SNMP_STRING, RO, getDrvName);
    // A read-write column needs a setter as its last argument; the read-only ones pass just a
    // getter.
    add.column(".3.2.1.3.1", drives, I, RW, getDrvTrapsEnabled, setDrvTrapsEnabled);
    add.column(".3.2.1.4.1", drives, I, RW, getDrvTrapsPollTime, setDrvTrapsPollTime);
    add.column(".3.2.1.5.1", drives, I, RW, getDrvHistSampleTime, setDrvHistSampleTime);
    add.column(".3.2.1.6.1", drives, I, RW, getDrvLoThreshold, setDrvLoThreshold);
    add.column(".3.2.1.7.1", drives, I, RW, getDrvWarnThreshold, setDrvWarnThreshold);
    add.column(".3.2.1.8.1", drives, I, RW, getDrvCritThreshold, setDrvCritThreshold);
    add.column(".3.2.1.9.1", drives, I, RO, getDrvTotalNumDirEntries);
    add.column(".3.2.1.10.1", drives, I, RO, getDrvTotalNumDirEntriesUsed);
    add.column(".3.2.1.11.1", drives, I, RO, getDrvCurrentTotal);
    add.column(".3.2.1.12.1", drives, I, RO, getDrvCurrentAvailable);
    add.column(".3.2.1.13.1", drives, I, RO, getDrvNumOfSamples);
    add.column(".3.2.1.14.1", drives, I, RW, getDrvClearHist, setDrvClearHist);
    add.column(".4.1.1.1.1.1", samples, I, RO, getHistDriveIndex);
    add.column(".4.1.1.2.1.1", samples, I, RO, getHistIndex);
    add.column(".4.1.1.3.1.1", samples, SNMP_OCTET_STRING, RO, getHistSample);
    return true;
}

AgentSpec vcpAgentSpec()
{
    AgentSpec agent = makeAgentSpec("qxvcpagt", "Vol Cap", loadObjects);
    agent.banner = BANNER_TABS;
    agent.prepare = prepareRequest;
    return agent;
}

// The order matters: the paths are built from globalPath after the registry lookup, the lock file
// is opened before it is locked, and the drive-name file is touched only under the lock.
bool prepareRequest(const AgentRequest&)
{
    if (GetRegFilenames() != 0) {
        log(LOG_WARNING, "Can't get volCap filenames stored in registry\n");
        return fail();
    }
    BuildSharedVarFilename(globalPath, &fileVar);
    BuildDrvNameFilename(globalPath, &fileDrv);
    BuildLockFilename(globalPath, &fileLock);
    if (!sf.Open(fileLock.c_str())) {
        log(LOG_WARNING, "Can't open lock file\n");
        return fail();
    }
    // Waits up to 10 seconds for the daemon, then gives up and fails the request.
    if (!sf.Lock(VCP_LOCK_TIMEOUT_MS)) {
        log(LOG_WARNING, "lock failed!\n");
        return fail();
    }
    // The drives found now are combined with the drive-name file, whose order sets the row
    // numbers.
    DrvInfo live(true);
    if (!g_drvInfo.BuildDrvInfo(live, fileDrv.c_str()))
        return fail();
    // The lock stays held until the process ends and its descriptor closes.
    return true;
}

// Drops the drive list and closes the lock file. The path strings stay as they are, and the next
// prepareRequest builds them again.
void resetVcpAgent()
{
    g_drvInfo = DrvInfo(false);
    sf.Close();
}

int agentCount(int, const SnmpOid&)
{
    return 1;
}

int drvCount(int, const SnmpOid&)
{
    return g_drvInfo.GetNumOfDrvs();
}

// Position 1 counts drives and position 2 counts the samples of the drive named in the identifier;
// other positions have no rows.
int histCount(int position, const SnmpOid& oid)
{
    if (position == 1)
        return g_drvInfo.GetNumOfDrvs();
    if (position != 2)
        return 0;
    std::string name;
    if (!driveName("histCount", histDrive(oid), &name))
        return 0;
    // Starts at 0, so a status call that stores no count yields an empty history.
    int count = 0;
    GetHistStatus(name.c_str(), nullptr, nullptr, &count);
    return count;
}

bool getRevMajor(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(1);
}

bool getRevMinor(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(0);
}

bool getAgentIndex(int, SnmpValue* value, const SnmpOid& oid)
{
    return value->setValue(oid.idAt(oid.idSize() - 1));
}

bool getAgentName(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(qxvzaSiAgent.Name, 0);
}

bool getAgentVersion(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(qxvzaSiAgent.Version, 0);
}

bool getAgentDate(int, SnmpValue* value, const SnmpOid&)
{
    // The length is given explicitly because the date contains zero bytes, which would end a C
    // string early.
    return value->setValue(qxvzaSiAgent.Date, sizeof qxvzaSiAgent.Date);
}

bool getDrvNumOfDrives(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(g_drvInfo.GetNumOfDrvs());
}

bool getDrvIndex(int, SnmpValue* value, const SnmpOid& oid)
{
    return value->setValue(oid.idAt(oid.idSize() - 1));
}

bool getDrvName(int index, SnmpValue* value, const SnmpOid&)
{
    std::string name;
    if (!driveName("getDrvName", index, &name))
        return false;
    return value->setValue(name.c_str(), 0);
}

bool getDrvTrapsEnabled(int index, SnmpValue* value, const SnmpOid&)
{
    return GetCFGIntKey("getDrvTrapsEnabled", index, CFG_TRAP_ENABLED, value);
}

bool setDrvTrapsEnabled(int index, const SnmpValue& value, const SnmpOid&)
{
    return setSetting("setDrvTrapsEnabled", index, value, CFG_TRAP_ENABLED, writeTrapEnabled);
}

bool getDrvTrapsPollTime(int index, SnmpValue* value, const SnmpOid&)
{
    return GetCFGIntKey("getDrvTrapsPollTime", index, CFG_TRAP_POLL_TIME, value);
}

// A new period also restarts the running countdown: after a set of 30 the next threshold test
// comes at the 31st pass, then every 30. While the drive's run state is unreadable the write
// fails, even for a valid value.
bool setDrvTrapsPollTime(int index, const SnmpValue& value, const SnmpOid&)
{
    return setSetting("setDrvTrapsPollTime", index, value, CFG_TRAP_POLL_TIME, writePollTime);
}

bool getDrvHistSampleTime(int index, SnmpValue* value, const SnmpOid&)
{
    return GetCFGIntKey("getDrvHistSampleTime", index, CFG_HIST_SAMPLE_TIME, value);
}

bool setDrvHistSampleTime(int index, const SnmpValue& value, const SnmpOid&)
{
    return setSetting("setDrvHistSampleTime", index, value, CFG_HIST_SAMPLE_TIME, writeSampleTime);
}

bool getDrvLoThreshold(int index, SnmpValue* value, const SnmpOid&)
{
    return GetCFGIntKey("getDrvLoThreshold", index, CFG_LO_THRESHOLD, value);
}

bool setDrvLoThreshold(int index, const SnmpValue& value, const SnmpOid&)
{
    return setThreshold("setDrvLoThreshold", index, value, CFG_LO_THRESHOLD);
}

bool getDrvWarnThreshold(int index, SnmpValue* value, const SnmpOid&)
{
    return GetCFGIntKey("getDrvWarnThreshold", index, CFG_WARN_THRESHOLD, value);
}

bool setDrvWarnThreshold(int index, const SnmpValue& value, const SnmpOid&)
{
    return setThreshold("setDrvWarnThreshold", index, value, CFG_WARN_THRESHOLD);
}

bool getDrvCritThreshold(int index, SnmpValue* value, const SnmpOid&)
{
    return GetCFGIntKey("getDrvCritThreshold", index, CFG_CRIT_THRESHOLD, value);
}

bool setDrvCritThreshold(int index, const SnmpValue& value, const SnmpOid&)
{
    return setThreshold("setDrvCritThreshold", index, value, CFG_CRIT_THRESHOLD);
}

// Answers a constant 0 without consulting the drive list, as does the next getter.
bool getDrvTotalNumDirEntries(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(0);
}

bool getDrvTotalNumDirEntriesUsed(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(0);
}

bool getDrvCurrentTotal(int index, SnmpValue* value, const SnmpOid&)
{
    return capacity("getDrvCurrentTotal", index, value, true);
}

bool getDrvCurrentAvailable(int index, SnmpValue* value, const SnmpOid&)
{
    return capacity("getDrvCurrentAvailable", index, value, false);
}

bool getDrvNumOfSamples(int index, SnmpValue* value, const SnmpOid&)
{
    std::string name;
    if (!driveName("getDrvNumOfSamples", index, &name))
        return false;
    int count = 0;
    // The same count that bounds the sample rows in histCount, so the two agree within a request.
    GetHistStatus(name.c_str(), nullptr, nullptr, &count);
    return value->setValue(count);
}

// Reads as 0 and never shows the value a set must carry.
bool getDrvClearHist(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(0);
}

bool setDrvClearHist(int index, const SnmpValue& value, const SnmpOid&)
{
    std::string name;
    if (!driveName("setDrvClearHist", index, &name))
        return false;
    // The guard is checked before anything is removed, so a stray set leaves the history intact.
    if (value.asInteger() != VCP_CLEAR_HIST_GUARD) {
        log(LOG_WARNING, "setDrvClearHist() - use value %d to clear history \n", VCP_CLEAR_HIST_GUARD);
        snmpSetError(SNMP_ERR_WRONG_VALUE);
        return false;
    }
    std::string file;
    // Only this drive's history file is removed; its settings and run state stay.
    BuildDatFilename(&file, globalPath, name.c_str());
    // No history file is an empty history: the clear has nothing left to do.
    if (unlink(file.c_str()) != 0 && errno != ENOENT) {
        log(LOG_WARNING, "setDrvClearHist() - could not remove hist file %s (errno = %d)\n", file.c_str(), errno);
        return false;
    }
    return true;
}

bool getHistDriveIndex(int, SnmpValue* value, const SnmpOid& oid)
{
    return value->setValue(oid.idAt(oid.idSize() - 2));
}

bool getHistIndex(int, SnmpValue* value, const SnmpOid& oid)
{
    return value->setValue(oid.idAt(oid.idSize() - 1));
}

// Here index is the sample row, not the drive row, so the drive must be taken from the identifier.
bool getHistSample(int index, SnmpValue* value, const SnmpOid& oid)
{
    std::string name;
    if (!driveName("getHistSample", histDrive(oid), &name))
        return false;
    drvSample sample;
    if (ReadHistSample(name.c_str(), index, &sample) != 0) {
        log(LOG_WARNING, "%s() - error for index  %d\n", "getHistSample", index);
        return false;
    }
    struct tm tm;
    time_t when = sample.ltime;
    // The conversion gives local time and returns null when the year cannot be represented; the
    // sample is then refused without a log line.
    if (localtime_r(&when, &tm) == nullptr)
        return false;
    // Fixed layout of 14 bytes: six for date and time, four for total capacity, four for free.
    unsigned char bytes[14];
    // The year is stored as years since 1900, so 2024 becomes 124 and one byte lasts until 2155.
    // Months count from 0 in tm, so July, 6, is stored as 7.
    bytes[0] = static_cast<unsigned char>(tm.tm_year);
    bytes[1] = static_cast<unsigned char>(tm.tm_mon + 1);
    bytes[2] = static_cast<unsigned char>(tm.tm_mday);
    bytes[3] = static_cast<unsigned char>(tm.tm_hour);
    bytes[4] = static_cast<unsigned char>(tm.tm_min);
    bytes[5] = static_cast<unsigned char>(tm.tm_sec);
    int32_t total = sample.nCapacityTotal;
    int32_t free = sample.nCapacityFree;
    // Copied in the machine's own byte order: on a little-endian host a total of 1000 gives E8 03
    // 00 00 at offsets 6 to 9. The int32_t copies keep each field at four bytes whatever the type
    // in drvSample.
    memcpy(bytes + 6, &total, 4);
    memcpy(bytes + 10, &free, 4);
    return value->setValue(bytes, sizeof bytes);
}
