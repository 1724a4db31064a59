/*
 * Serves an SNMP subtree of management software, drivers, BIOS and firmware, revision history and
 * the polling service's settings. loadObjects ties each object to a getter, tables also to a row
 * count and writable scalars to a setter. Getters fetch their row when called, from an inventory
 * file or from the driver table in memory. The driver table and the software cache are prepared on
 * first use and then kept until resetSwvAgent clears their flags. Setters either store a polling
 * value and signal the service, or only signal it.
 */
#include "swvagt.h"

#include "drivers.h"
#include "fileio.h"
#include "log.h"
#include "qxpaths.h"
#include "registry.h"
#include "rootpath.h"
#include "safefile.h"
#include "signalprog.h"
#include "strtoken.h"
#include "subtrees.h"
#include "swcache.h"
#include "swvfiles.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

const char MIB[] = QX_SUBTREE_QXSWVAGT;
const char SUITE_VERSION_KEY[] = "SOFTWARE\\Quenmark\\Porlavix=Version";
const char SERVICE[] = "qxswvsvc";

// What one run reads once: the driver table and the cache.
bool driversCollected = false;
// Set after the refresh whatever came of it, so it is not tried again before resetSwvAgent.
bool cacheChecked = false;

// The tokens of text as the suite's tokenizer splits it (a trailing
// delimiter gives one final empty token).
std::vector<std::string> tokens(const std::string& text, const char* delimiters)
{
    StringTokenizer t(text, delimiters);
    std::vector<std::string> out;
    for (unsigned i = 0; i < t.getTokenCount(); ++i)
        out.push_back(t.getToken(i));
    return out;
}

void collectDrivers()
{
    if (!driversCollected) {
        setModuleLocateCache(true);
        // A failed collection leaves an empty table: driverCount then offers no rows and driverRow
        // refuses every index. The flag is set all the same, so the failure is not retried on each
        // request.
        if (!CollectDriversInfo())
            nDrivers = 0;
        driversCollected = true;
    }
}

void checkCache()
{
    if (!cacheChecked) {
        // The object is dropped after the refresh; what the getters use is the cache file, which
        // they read themselves.
        SoftwareCache cache;
        cache.refresh(time(nullptr));
        cacheChecked = true;
    }
}

bool integer(int index, SnmpValue* value, int number)
{
    // A scalar has the single instance 0; any other index is refused.
    return index == 0 && value->setValue(number);
}

bool text(SnmpValue* value, const std::string& s)
{
    return value->setValue(s.data(), static_cast<unsigned>(s.size()));
}

bool bytes(SnmpValue* value, const unsigned char* b, unsigned n)
{
    return value->setValue(b, n);
}

// ---- management software (the cache) ----

// The seven fields of a cache row, or false.
bool mngrFields(int row, std::vector<std::string>* fields)
{
    checkCache();
    // The bound is taken from the file on each call, so a row beyond the present total is refused.
    if (row < 0 || row >= mngrCount(0, SnmpOid()))
        return false;
    char value[512] = {0};
    GetPrivateProfileString("Software", std::to_string(row).c_str(), "", value, sizeof value,
                            qxPath(kSwvCacheFile).c_str());
    *fields = tokens(value, ";\n\t\r");
    // The fields are name, size, date, state, type, version and description. Only their number is
    // checked; further ones are ignored.
    return fields->size() >= 7;
}

bool mngrText(int row, SnmpValue* value, size_t field)
{
    std::vector<std::string> f;
    // field must be below 7, as mngrFields promises no more; the && keeps f from being indexed
    // when the row was refused.
    return mngrFields(row, &f) && text(value, f[field]);
}

bool mngrNumber(int row, SnmpValue* value, size_t field)
{
    std::vector<std::string> f;
    // Text that does not start with a number is served as 0.
    return mngrFields(row, &f) && value->setValue(static_cast<int>(strtol(f[field].c_str(), nullptr, 10)));
}

// ---- BIOS and firmware file, revision-history log ----

// Field n of the value under key "row" of section in path ("," separated).
std::string fieldOf(const char* fixedPath, const char* section, int row, size_t n)
{
    char value[256] = {0};
    GetPrivateProfileString(section, std::to_string(row).c_str(), "", value, sizeof value, qxPath(fixedPath).c_str());
    std::string v = value;
    size_t start = 0;
    // Each pass moves start behind one more comma. In "BMC,,,4,0,B.02.15" with n = 3 it goes 0, 4,
    // 5, 6 and the field is "4"; with n = 1 it stops at 4, right before a comma, and the field is
    // empty. A row with too few fields also gives an empty string, so callers cannot tell a
    // missing field from an empty one.
    for (size_t i = 0; i < n; ++i) {
        size_t comma = v.find(',', start);
        if (comma == std::string::npos)
            return std::string();
        start = comma + 1;
    }
    size_t end = v.find(',', start);
    // The field ends at the next comma even when it is the last one wanted, so a description
    // holding a comma is served only up to it.
    return v.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// These are field positions in a "BIOSInfo" row and must match the order in which the file is
// written.
enum { BIOS_NAME = 0, BIOS_TYPE = 1, BIOS_VERSION = 2, BIOS_DESCRIPTION = 3 };
// Positions in an "RHLog" row. In "BMC,,,4,0,B.02.15,9/1/2026 17:00:00.0,4" the state is 4, the
// type 0 and the category the final 4.
enum { RH_NAME = 0, RH_SIZE, RH_FILEDATE, RH_STATE, RH_TYPE, RH_VERSION, RH_CHANGEDATE, RH_CATEGORY };

bool biosRow(int row)
{
    // The count is read anew for each call, so the check follows a file that changes while the
    // agent runs.
    return row >= 0 && row < biosFWCount(0, SnmpOid());
}

bool rhRow(int row)
{
    return row >= 0 && row < revHistCount(0, SnmpOid());
}

std::string biosField(int row, size_t n)
{
    return fieldOf(kSwaBiosFile, "BIOSInfo", row, n);
}

std::string rhField(int row, size_t n)
{
    return fieldOf(kSwaHistoryFile, "RHLog", row, n);
}

// A history date (month/day/year hour:minute...) as six bytes; all zero
// when empty, false with fewer than five numbers.
bool historyDateBytes(const std::string& field, SnmpValue* value)
{
    // The sixth byte stays 0: seconds in the field are not carried over.
    unsigned char b[6] = {0, 0, 0, 0, 0, 0};
    if (!field.empty()) {
        std::vector<std::string> t = tokens(field, " /:\n\t\r\f");
        // Both "9/1/2026 17:00" and "9/1/2026 17:00:00.0" pass, since only the first five numbers
        // are used. Their ranges are not checked.
        if (t.size() < 5)
            return false;
        unsigned long n[5];
        for (int i = 0; i < 5; ++i)
            n[i] = strtoul(t[static_cast<size_t>(i)].c_str(), nullptr, 10);
        // The text has month, day, year; the bytes go year, month, day, with the year counted from
        // 1900. "9/1/2026 17:05" becomes 126, 9, 1, 17, 5, 0.
        b[0] = static_cast<unsigned char>((n[2] - 1900) & 0xFF);
        b[1] = static_cast<unsigned char>(n[0]);
        b[2] = static_cast<unsigned char>(n[1]);
        b[3] = static_cast<unsigned char>(n[3]);
        b[4] = static_cast<unsigned char>(n[4]);
    }
    return bytes(value, b, 6);
}

// ---- the service's controls ----

enum class Told { Yes, NoService, Failed };

// Signals the service recorded in the polling configuration.
Told tellService(int sig)
{
    // -1 doubles as the default, so a configuration without a PID comes out as NoService, while
    // one that could not be read is Failed. setPolling accepts both; guarded accepts neither.
    int pid = -1;
    if (!peekPollingInt("PID", -1, &pid))
        return Told::Failed;
    if (pid == -1)
        return Told::NoService;
    // A recorded PID can outlive its process and be given to another program, so the expected name
    // goes along with it.
    if (!qxSignalProgramPid(pid, SERVICE, sig)) {
        log(LOG_WARNING, "cannot signal %s (recorded PID %d)", SERVICE, pid);
        return Told::Failed;
    }
    return Told::Yes;
}

// The value is the service's to read: once stored, the set has succeeded,
// and a service that could not be told reads it when it starts.
bool setPolling(const char* key, const SnmpValue& value)
{
    // Storing comes before the signal: a service told first could read the old value.
    if (!writePollingValue(key, std::to_string(value.asInteger()))) {
        snmpSetError(SNMP_ERR_COMMIT_FAILED);
        return false;
    }
    // NoService is not logged, as a service that is not running has nothing to be told.
    if (tellService(SIGHUP) == Told::Failed)
        log(LOG_WARNING, "%s stored, but %s was not told: it reads the value when it starts", key, SERVICE);
    return true;
}

bool guarded(const SnmpValue& value, const SnmpOid& oid, const char* what, int sig)
{
    // Only the exact guard value triggers the action, so a stray set neither forces a poll nor
    // erases the log.
    if (value.asInteger() != kSwvGuardValue) {
        log(LOG_INFO, "SET operation in %s attribute failed. Correct value is %d to %s", oid.asString(), kSwvGuardValue,
            what);
        snmpSetError(SNMP_ERR_WRONG_VALUE);
        return false;
    }
    // Nothing is stored: without a service to act, nothing happens.
    if (tellService(sig) != Told::Yes) {
        // Unlike in setPolling, a service that is not running is an error too, because no stored
        // value would carry the request over to its next start.
        snmpSetError(SNMP_ERR_COMMIT_FAILED);
        return false;
    }
    return true;
}

// ---- getters and setters ----

bool getMIBRevisionMajor(int i, SnmpValue* v, const SnmpOid&)
{
    return integer(i, v, 1);
}
bool getMIBRevisionMinor(int i, SnmpValue* v, const SnmpOid&)
{
    return integer(i, v, 0);
}

bool getMngrIndex(int i, SnmpValue* v, const SnmpOid&)
{
    // The row is parsed although only its number is served, so the index column skips the same
    // malformed rows as the text columns.
    std::vector<std::string> f;
    return mngrFields(i, &f) && v->setValue(i);
}
bool getMngrFileName(int i, SnmpValue* v, const SnmpOid&)
{
    return mngrText(i, v, 0);
}
bool getMngrFileSize(int i, SnmpValue* v, const SnmpOid&)
{
    return mngrText(i, v, 1);
}
bool getMngrFileDate(int i, SnmpValue* v, const SnmpOid&)
{
    std::vector<std::string> f;
    if (!mngrFields(i, &f))
        return false;
    // The date is six numbers parted by blanks. They are cut to bytes without any offset: 126
    // stays 126, whereas a full year such as 2026 would turn into 234. The seventh byte stays 0.
    std::vector<std::string> d = tokens(f[2], " \n\r\t");
    if (d.size() < 6)
        return false;
    unsigned char b[7] = {0, 0, 0, 0, 0, 0, 0};
    for (int k = 0; k < 6; ++k)
        b[k] = static_cast<unsigned char>(strtol(d[static_cast<size_t>(k)].c_str(), nullptr, 10));
    return bytes(v, b, 7);
}
bool getMngrState(int i, SnmpValue* v, const SnmpOid&)
{
    return mngrNumber(i, v, 3);
}
bool getMngrType(int i, SnmpValue* v, const SnmpOid&)
{
    return mngrNumber(i, v, 4);
}
bool getMngrVersion(int i, SnmpValue* v, const SnmpOid&)
{
    return mngrText(i, v, 5);
}
bool getMngrDescription(int i, SnmpValue* v, const SnmpOid&)
{
    return mngrText(i, v, 6);
}

bool driverRow(int i)
{
    // Collection has to come first, since nDrivers and DrvArray are only filled by it. Every
    // driver getter therefore calls driverRow before it touches DrvArray.
    collectDrivers();
    return i >= 0 && i < nDrivers;
}
bool getDriverIndex(int i, SnmpValue* v, const SnmpOid&)
{
    return driverRow(i) && v->setValue(i);
}
bool getDriverFileName(int i, SnmpValue* v, const SnmpOid&)
{
    return driverRow(i) && text(v, DrvArray[i].szDrvName);
}
bool getDriverFileSize(int i, SnmpValue* v, const SnmpOid&)
{
    // The size is served as decimal text of an unsigned 32-bit number.
    return driverRow(i) && text(v, std::to_string(static_cast<uint32_t>(DrvArray[i].ByteSize)));
}
bool getDriverFileDate(int i, SnmpValue* v, const SnmpOid&)
{
    if (!driverRow(i))
        return false;
    unsigned char b[7] = {0, 0, 0, 0, 0, 0, 0};
    time_t t = DrvArray[i].DrvDateAndTime;
    struct tm tm;
    // A time of 0 means no date and leaves all seven bytes zero, which is still a successful
    // answer. Otherwise the date is in local time; tm_year already counts from 1900 and tm_mon
    // from 0, hence the + 1. In UTC, 1000000000 gives 101, 9, 9, 1, 46, 40, 0.
    if (t != 0 && localtime_r(&t, &tm) != nullptr) {
        b[0] = static_cast<unsigned char>(tm.tm_year);
        b[1] = static_cast<unsigned char>(tm.tm_mon + 1);
        b[2] = static_cast<unsigned char>(tm.tm_mday);
        b[3] = static_cast<unsigned char>(tm.tm_hour);
        b[4] = static_cast<unsigned char>(tm.tm_min);
        b[5] = static_cast<unsigned char>(tm.tm_sec);
    }
    return bytes(v, b, 7);
}
bool getDriverState(int i, SnmpValue* v, const SnmpOid&)
{
    return driverRow(i) && v->setValue(DrvArray[i].State);
}
bool getDriverType(int i, SnmpValue* v, const SnmpOid&)
{
    return driverRow(i) && v->setValue(DrvArray[i].iType);
}
bool getDriverVersion(int i, SnmpValue* v, const SnmpOid&)
{
    return driverRow(i) && text(v, DrvArray[i].szDrvVersion);
}
bool getDriverDescription(int i, SnmpValue* v, const SnmpOid&)
{
    return driverRow(i) && text(v, DrvArray[i].szDrvDescription);
}

bool getBiosFWIndex(int i, SnmpValue* v, const SnmpOid&)
{
    return biosRow(i) && v->setValue(i);
}
bool getBiosFWName(int i, SnmpValue* v, const SnmpOid&)
{
    return biosRow(i) && text(v, biosField(i, BIOS_NAME));
}
bool getBiosFWType(int i, SnmpValue* v, const SnmpOid&)
{
    // An empty or non-numeric type is served as 0 rather than refused.
    return biosRow(i) && v->setValue(static_cast<int>(strtol(biosField(i, BIOS_TYPE).c_str(), nullptr, 10)));
}
bool getBiosFWVersion(int i, SnmpValue* v, const SnmpOid&)
{
    return biosRow(i) && text(v, biosField(i, BIOS_VERSION));
}
bool getBiosFWDescription(int i, SnmpValue* v, const SnmpOid&)
{
    return biosRow(i) && text(v, biosField(i, BIOS_DESCRIPTION));
}

bool rhNumber(int i, SnmpValue* v, size_t field)
{
    // As with the BIOS type, an empty field becomes 0, so the number alone does not show that the
    // record left it out.
    return rhRow(i) && v->setValue(static_cast<int>(strtol(rhField(i, field).c_str(), nullptr, 10)));
}
bool getRevHistIndex(int i, SnmpValue* v, const SnmpOid&)
{
    return rhRow(i) && v->setValue(i);
}
bool getRevHistName(int i, SnmpValue* v, const SnmpOid&)
{
    return rhRow(i) && text(v, rhField(i, RH_NAME));
}
bool getRevHistSize(int i, SnmpValue* v, const SnmpOid&)
{
    return rhRow(i) && text(v, rhField(i, RH_SIZE));
}
bool getRevHistFileDate(int i, SnmpValue* v, const SnmpOid&)
{
    // Firmware records such as "BMC,,,4,..." have no file date; they answer six zero bytes, so the
    // column has no gap there.
    return rhRow(i) && historyDateBytes(rhField(i, RH_FILEDATE), v);
}
bool getRevHistState(int i, SnmpValue* v, const SnmpOid&)
{
    return rhNumber(i, v, RH_STATE);
}
bool getRevHistCategory(int i, SnmpValue* v, const SnmpOid&)
{
    return rhNumber(i, v, RH_CATEGORY);
}
bool getRevHistType(int i, SnmpValue* v, const SnmpOid&)
{
    return rhNumber(i, v, RH_TYPE);
}
bool getRevHistVersion(int i, SnmpValue* v, const SnmpOid&)
{
    return rhRow(i) && text(v, rhField(i, RH_VERSION));
}
bool getRevHistChangeDate(int i, SnmpValue* v, const SnmpOid&)
{
    return rhRow(i) && historyDateBytes(rhField(i, RH_CHANGEDATE), v);
}

bool getAgentVersion(int i, SnmpValue* v, const SnmpOid&)
{
    char version[16] = {0};
    // A version that cannot be read is served as an empty string, not as an error.
    if (GetRegData(SUITE_VERSION_KEY, version, sizeof version) != 0)
        version[0] = '\0';
    return i == 0 && text(v, version);
}

bool pollingInt(int i, SnmpValue* v, const char* key, int defaultValue)
{
    int value = defaultValue;
    // The default is served when the key is absent; the request fails only if the read itself
    // does.
    return i == 0 && peekPollingInt(key, defaultValue, &value) && v->setValue(value);
}
bool getPollingState(int i, SnmpValue* v, const SnmpOid&)
{
    // Polling counts as on until a state has been stored.
    return pollingInt(i, v, "State", 1);
}
bool getPollingTime(int i, SnmpValue* v, const SnmpOid&)
{
    return pollingInt(i, v, "Time", 17);
}
bool setPollingState(int, const SnmpValue& v, const SnmpOid&)
{
    return setPolling("State", v);
}
bool setPollingTime(int, const SnmpValue& v, const SnmpOid&)
{
    return setPolling("Time", v);
}
bool getZero(int i, SnmpValue* v, const SnmpOid&)
{
    // The two action scalars keep no state, so reading them gives 0 whatever was last set.
    return integer(i, v, 0);
}
bool setManualPolling(int, const SnmpValue& v, const SnmpOid& oid)
{
    // The service tells the two actions apart by signal alone: SIGUSR2 polls now, SIGUSR1 erases
    // the history.
    return guarded(v, oid, "force manual polling.", SIGUSR2);
}
bool setRevisionHistoryReset(int, const SnmpValue& v, const SnmpOid& oid)
{
    return guarded(v, oid, "erase log file.", SIGUSR1);
}

}   // namespace

void resetSwvAgent()
{
    // Only the flags are cleared; the old driver table stays in place until the next driver
    // request collects it again.
    driversCollected = false;
    cacheChecked = false;
}

namespace {

// The count key of a file's section, but no more rows than the file has
// lines: each row is a line of its own, and a count naming rows that are not
// there would have a get-next ask for every one of them while snmpd waits.
int rowCount(const char* fixedPath, const char* section, const char* key)
{
    const std::string path = qxPath(fixedPath);
    std::string text;
    // A missing or unreadable file is an empty table, not an error.
    if (readWholeFile(path, text) != 0)
        return 0;
    // One is added for a last line without a newline. The limit is loose, as section and count
    // lines are included: "[RHLog]\n0=x\nCount=50\n" gives 4 rows, of which the last three have
    // empty fields.
    const long lines = static_cast<long>(std::count(text.begin(), text.end(), '\n')) + 1;
    const int n = GetPrivateProfileInt(section, key, 0, path.c_str());
    if (n <= 0)
        return 0;
    // lines is no greater than n when it is returned, so it fits an int.
    return n < lines ? n : static_cast<int>(lines);
}

}   // namespace

int mngrCount(int, const SnmpOid&)
{
    // The refresh goes before the count, or the total would be that of an outdated file.
    checkCache();
    return rowCount(kSwvCacheFile, "Software", "total");
}

int driverCount(int, const SnmpOid&)
{
    collectDrivers();
    return nDrivers;
}

int biosFWCount(int, const SnmpOid&)
{
    return rowCount(kSwaBiosFile, "BIOSInfo", "Count");
}

// Writers replace the log whole and write a record before its Count, so a
// reader without the lock still sees every record it counts.
int revHistCount(int, const SnmpOid&)
{
    return rowCount(kSwaHistoryFile, "RHLog", "Count");
}

bool loadObjects(const AgentRequest&)
{
    const SNMP_ACCESS RO = SNMP_READONLY, RW = SNMP_READWRITE;
    // The count functions are stored, not called, so registering reads no file and collects no
    // driver.
    const SnmpRows mngr = {mngrCount, 1, 0}, drv = {driverCount, 1, 0}, bios = {biosFWCount, 1, 0},
                   rh = {revHistCount, 1, 0};
    // The suffixes below are relative to MIB: .2 to .5 are the four tables, .6 to .10 the scalars.
    SnmpRegistrar add(objects, MIB);
    add.revision(getMIBRevisionMajor, getMIBRevisionMinor);
    add.column(".2.1.1.1.0", mngr, SNMP_INTEGER, RO, getMngrIndex);
    add.column(".2.1.1.2.0", mngr, SNMP_STRING, RO, getMngrFileName);
    add.column(".2.1.1.3.0", mngr, SNMP_STRING, RO, getMngrFileSize);
    add.column(".2.1.1.4.0", mngr, SNMP_OCTET_STRING, RO, getMngrFileDate);
    add.column(".2.1.1.5.0", mngr, SNMP_INTEGER, RO, getMngrState);
    add.column(".2.1.1.6.0", mngr, SNMP_INTEGER, RO, getMngrType);
    add.column(".2.1.1.7.0", mngr, SNMP_STRING, RO, getMngrVersion);
    add.column(".2.1.1.8.0", mngr, SNMP_STRING, RO, getMngrDescription);
    add.column(".3.1.1.1.0", drv, SNMP_INTEGER, RO, getDriverIndex);
    add.column(".3.1.1.2.0", drv, SNMP_STRING, RO, getDriverFileName);
    add.column(".3.1.1.3.0", drv, SNMP_STRING, RO, getDriverFileSize);
    add.column(".3.1.1.4.0", drv, SNMP_OCTET_STRING, RO, getDriverFileDate);
    add.column(".3.1.1.5.0", drv, SNMP_INTEGER, RO, getDriverState);
    add.column(".3.1.1.6.0", drv, SNMP_INTEGER, RO, getDriverType);
    add.column(".3.1.1.7.0", drv, SNMP_STRING, RO, getDriverVersion);
    add.column(".3.1.1.8.0", drv, SNMP_STRING, RO, getDriverDescription);
    add.column(".4.1.1.1.0", bios, SNMP_INTEGER, RO, getBiosFWIndex);
    add.column(".4.1.1.2.0", bios, SNMP_STRING, RO, getBiosFWName);
    add.column(".4.1.1.3.0", bios, SNMP_INTEGER, RO, getBiosFWType);
    add.column(".4.1.1.4.0", bios, SNMP_STRING, RO, getBiosFWVersion);
    add.column(".4.1.1.5.0", bios, SNMP_STRING, RO, getBiosFWDescription);
    add.column(".5.1.1.1.0", rh, SNMP_INTEGER, RO, getRevHistIndex);
    add.column(".5.1.1.2.0", rh, SNMP_STRING, RO, getRevHistName);
    add.column(".5.1.1.3.0", rh, SNMP_STRING, RO, getRevHistSize);
    add.column(".5.1.1.4.0", rh, SNMP_OCTET_STRING, RO, getRevHistFileDate);
    add.column(".5.1.1.5.0", rh, SNMP_INTEGER, RO, getRevHistState);
    // Category comes before type here, while in the log it is the last field; the RH_ positions,
    // not the column numbers, link the two.
    add.column(".5.1.1.6.0", rh, SNMP_INTEGER, RO, getRevHistCategory);
    add.column(".5.1.1.7.0", rh, SNMP_INTEGER, RO, getRevHistType);
    add.column(".5.1.1.8.0", rh, SNMP_STRING, RO, getRevHistVersion);
    add.column(".5.1.1.9.0", rh, SNMP_OCTET_STRING, RO, getRevHistChangeDate);
    add.scalar(".6.0", SNMP_STRING, RO, getAgentVersion);
    // A writable scalar needs both functions: the getter serves what the polling configuration
    // holds, the setter changes it.
    add.scalar(".7.0", SNMP_INTEGER, RW, getPollingState, setPollingState);
    add.scalar(".8.0", SNMP_INTEGER, RW, getPollingTime, setPollingTime);
    // These two act on a set and store nothing, hence the shared getZero.
    add.scalar(".9.0", SNMP_INTEGER, RW, getZero, setManualPolling);
    add.scalar(".10.0", SNMP_INTEGER, RW, getZero, setRevisionHistoryReset);
    return true;
}
