/*
 * Keeps settings, run state and a ring of capacity samples for each drive in profile files, with
 * the mount point as the section name. GetRegFilenames sets the directory and the configuration
 * path as shared globals, and callers assign the run state path themselves through
 * BuildSharedVarFilename. A setting writer checks the value, reads the run state, resets the part
 * that depends on the setting, then stores state and key. History goes through a status pair, last
 * slot and overflow flag, from which an age is turned into a slot. These functions do not take the
 * lock, so a read followed by a write relies on the caller holding it.
 */
#include "qxvolcap.h"

#include "fileio.h"
#include "log.h"
#include "registry.h"
#include "rootpath.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// GetRegFilenames assigns just globalPath and fileCfg; the other three stay empty until a caller
// fills them.
std::string globalPath;
std::string fileCfg;
std::string fileVar;
std::string fileDrv;
std::string fileLock;

namespace {

const char KEY_GLOBALPATH[] = "SOFTWARE\\Quenmark\\Porlavix=Globalpath";
const char KEY_CFGFILE[] = "SOFTWARE\\Quenmark\\Porlavix\\Qxscdll\\CurrentVersion=Cfgfile";
// A path of this length still fits a 4096-byte buffer together with its terminator.
const size_t PATH_CUT = 4094;

// One row per setting. There is no lower limit here because CFGValueInRange uses 0 for each of
// them.
struct Setting {
    int code;
    const char* key;
    int defaultValue;
    int max;
};

// ReadCFGKeys pairs these rows with its field list by position, so a new or moved row needs the
// same change there.
const Setting settings[] = {
    {CFG_TRAP_ENABLED, "TrapEnabled", 1, 1},
    {CFG_TRAP_POLL_TIME, "TrapPollTime", 1, 10000},
    {CFG_HIST_SAMPLE_TIME, "HistSampleTime", 1440, 44640},
    {CFG_LO_THRESHOLD, "LoThreshold", 70, 100},
    {CFG_WARN_THRESHOLD, "WarnThreshold", 85, 100},
    {CFG_CRIT_THRESHOLD, "CritThreshold", 95, 100},
};

// Answers null for a code outside the table. storeSetting uses the result unchecked, so its
// callers must have settled the code before.
const Setting* settingOf(int code)
{
    for (const Setting& s : settings) {
        if (s.code == code)
            return &s;
    }
    return nullptr;
}

std::string cut(const std::string& s)
{
    return s.size() > PATH_CUT ? s.substr(0, PATH_CUT) : s;
}

// Works the path out from the current globalPath at each call, so a changed directory takes effect
// at once.
std::string datFile(const char* mountPoint)
{
    std::string name;
    BuildDatFilename(&name, globalPath, mountPoint);
    return name;
}

// The profile reader answers the default for a file it cannot read; a file
// that exists but cannot be read must not pass for an empty one.
bool unreadable(const std::string& path)
{
    // Really opening the file tests the rights of the running process. A missing file counts as
    // readable, since a drive without stored data is a normal case.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
        return false;
    }
    return errno != ENOENT;
}

bool writeInt(const char* mountPoint, const char* key, int value, const std::string& path)
{
    // The longest int, "-2147483648", needs 12 bytes with its terminator.
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    return WritePrivateProfileString(mountPoint, key, text, path.c_str()) != 0;
}

}   // namespace

int GetRegFilenames()
{
    char dir[4096];
    char cfg[4096];
    memset(dir, 0, sizeof dir);
    memset(cfg, 0, sizeof cfg);
    if (GetRegData(KEY_GLOBALPATH, dir, sizeof dir) != 0 || GetRegData(KEY_CFGFILE, cfg, sizeof cfg) != 0)
        return 1;
    // A value that fills the whole buffer would otherwise leave the string unterminated.
    dir[sizeof dir - 1] = '\0';
    cfg[sizeof cfg - 1] = '\0';
    // A relative directory would depend on the working directory of whoever
    // started the program.
    if (dir[0] != '/' || cfg[0] == '\0')
        return 1;
    // The globals change only once both values have passed, so a failure keeps the earlier paths.
    // fileCfg is built on globalPath and so inherits the root prefix.
    globalPath = cut(qxPath(std::string(dir)) + "/");
    fileCfg = cut(globalPath + cfg);
    return 0;
}

void BuildSharedVarFilename(const std::string& dir, std::string* out)
{
    *out = cut(dir + "qxvolcap.var");
}

void BuildDrvNameFilename(const std::string& dir, std::string* out)
{
    *out = cut(dir + "qxvolcap.names");
}

void BuildLockFilename(const std::string& dir, std::string* out)
{
    *out = cut(dir + "qxvolcap.lock");
}

void BuildDatFilename(std::string* out, const std::string& dir, const char* mountPoint)
{
    // "/data/a" becomes "_data_a" and "/" becomes "_". "/a/b" and "/a_b" share one file, yet their
    // entries stay apart because the section is the unchanged mount point.
    std::string name(mountPoint);
    for (char& c : name) {
        if (c == '/')
            c = '_';
    }
    *out = cut(dir + name);
}

int ReadCFGKeys(const char* mountPoint, cfgInfo* cfg)
{
    // Same order as the rows of settings. The values are passed on as the file holds them, without
    // a range check.
    int* fields[] = {&cfg->nTrapEnabled, &cfg->nTrapPollTime,  &cfg->nHistSampleTime,
                     &cfg->nLoThreshold, &cfg->nWarnThreshold, &cfg->nCritThreshold};
    for (size_t i = 0; i < sizeof settings / sizeof settings[0]; ++i)
        *fields[i] = GetPrivateProfileInt(mountPoint, settings[i].key, settings[i].defaultValue, fileCfg.c_str());
    return 0;
}

int ReadCFGFileKey(const char* mountPoint, int typeCode, int* value)
{
    // An unknown code leaves *value untouched.
    const Setting* s = settingOf(typeCode);
    if (s == nullptr)
        return 1;
    *value = GetPrivateProfileInt(mountPoint, s->key, s->defaultValue, fileCfg.c_str());
    return 0;
}

bool CFGValueInRange(int typeCode, int value)
{
    const Setting* s = settingOf(typeCode);
    // The null test must come first, as an unknown code has no row. For TrapPollTime 0 and 10000
    // pass, while -1 and 10001 do not.
    return s != nullptr && value >= 0 && value <= s->max;
}

int ReadSharedVars(const char* mountPoint, sharedInfo* shared)
{
    // Without this test an unreadable file would look like a drive with no state, and the next
    // setting write would store the fresh state over the real one.
    if (unreadable(fileVar)) {
        log(LOG_WARNING, "ReadSharedVars() - read error for drive %s\n", mountPoint);
        return 1;
    }
    char text[100];
    GetPrivateProfileString(mountPoint, "Var", "NULL", text, sizeof text, fileVar.c_str());
    // "NULL" is the default handed to the reader, so it stands for a drive with no "Var" entry
    // yet.
    if (strcmp(text, "NULL") == 0) {
        *shared = FRESH_RUN_STATE;
        return 0;
    }
    // Parsed into a local, so that a line with fewer than five numbers leaves the caller's
    // structure as it was.
    sharedInfo s;
    if (sscanf(text, "%d %d %d %d %d", &s.nTrapPollTimeRemaining, &s.nHistSampleTimeRemaining, &s.nLoThresholdMet,
               &s.nWarnThresholdMet, &s.nCritThresholdMet) != 5) {
        log(LOG_WARNING, "ReadSharedVars() - read error for drive %s\n", mountPoint);
        return 1;
    }
    *shared = s;
    return 0;
}

int WriteSharedVars(const char* mountPoint, const sharedInfo* shared)
{
    char text[100];
    snprintf(text, sizeof text, "%d %d %d %d %d", shared->nTrapPollTimeRemaining, shared->nHistSampleTimeRemaining,
             shared->nLoThresholdMet, shared->nWarnThresholdMet, shared->nCritThresholdMet);
    if (WritePrivateProfileString(mountPoint, "Var", text, fileVar.c_str()) == 0) {
        log(LOG_WARNING, "WriteSharedVars() - write error for drive %s\n", mountPoint);
        return 1;
    }
    return 0;
}

namespace {

// The tail shared by the validated writes: run state first, then the key.
int storeSetting(const char* mountPoint, int typeCode, int value, const sharedInfo& shared, const char* writeMessage)
{
    // If the state cannot be stored, the key keeps its old value and the write is reported as
    // failed.
    if (WriteSharedVars(mountPoint, &shared) != 0)
        return 1;
    if (!writeInt(mountPoint, settingOf(typeCode)->key, value, fileCfg)) {
        // writeMessage serves as the format and must take exactly two strings, file then drive, as
        // WRITE_MESSAGE builds it.
        log(LOG_WARNING, writeMessage, fileCfg.c_str(), mountPoint);
        return 1;
    }
    return 0;
}

}   // namespace

// Joins string literals at compile time, so fn must itself be a literal.
#define WRITE_MESSAGE(fn) fn "() - write error in file %s for drive %s \n"

int WriteCFGTrapEnabled(const char* mountPoint, int value)
{
    // A refused value returns before any file is touched.
    if (!CFGValueInRange(CFG_TRAP_ENABLED, value)) {
        log(LOG_WARNING, "WriteCFGTrapEnabled() - TrapEnabled value: %d for drive %s is out of range [ 0, 1 ]\n", value,
            mountPoint);
        return 1;
    }
    sharedInfo s;
    if (ReadSharedVars(mountPoint, &s) != 0)
        return 1;
    // Enabling and disabling both reset the poll countdown and the three marks; the history
    // countdown keeps its value.
    s.nTrapPollTimeRemaining = 0;
    s.nLoThresholdMet = s.nWarnThresholdMet = s.nCritThresholdMet = 0;
    return storeSetting(mountPoint, CFG_TRAP_ENABLED, value, s, WRITE_MESSAGE("WriteCFGTrapEnabled"));
}

int WriteCFGPollTime(const char* mountPoint, int value)
{
    if (!CFGValueInRange(CFG_TRAP_POLL_TIME, value)) {
        log(LOG_WARNING, "WriteCFGPollTime() - TrapPollTime value: %d for drive %s is out of range [ 0, %d ]\n", value,
            mountPoint, 10000);
        return 1;
    }
    sharedInfo s;
    if (ReadSharedVars(mountPoint, &s) != 0)
        return 1;
    // The countdown restarts at the full new period, unlike the other setters, which put 0 there
    // or leave it alone.
    s.nTrapPollTimeRemaining = value;
    return storeSetting(mountPoint, CFG_TRAP_POLL_TIME, value, s, WRITE_MESSAGE("WriteCFGPollTime"));
}

int WriteCFGSampleTime(const char* mountPoint, int value)
{
    if (!CFGValueInRange(CFG_HIST_SAMPLE_TIME, value)) {
        log(LOG_WARNING, "WriteCFGSampleTime() - HistSampleTime value: %d for drive %s is out of range [ 0, %d ]\n",
            value, mountPoint, 44640);
        return 1;
    }
    sharedInfo s;
    if (ReadSharedVars(mountPoint, &s) != 0)
        return 1;
    // Zero marks a sample as due, as in FRESH_RUN_STATE, so the new period does not wait for the
    // old countdown.
    s.nHistSampleTimeRemaining = 0;
    return storeSetting(mountPoint, CFG_HIST_SAMPLE_TIME, value, s, WRITE_MESSAGE("WriteCFGSampleTime"));
}

int WriteCFGThreshold(const char* mountPoint, int typeCode, int value)
{
    // The limits stand here directly because typeCode has not been checked yet; a wrong code is
    // caught by the switch below.
    if (value < 0 || value > 100) {
        log(LOG_WARNING, "WriteCFGThreshold() - Threshold value: %d for drive %s is out of range [ 0, 100 ]\n", value,
            mountPoint);
        return 1;
    }
    sharedInfo s;
    if (ReadSharedVars(mountPoint, &s) != 0)
        return 1;
    // A changed threshold clears its own mark and those of the higher levels. A new warn value
    // resets warn and crit but keeps lo.
    switch (typeCode) {
    case CFG_LO_THRESHOLD:
        s.nLoThresholdMet = 0;
        // fall through
    case CFG_WARN_THRESHOLD:
        s.nWarnThresholdMet = 0;
        // fall through
    case CFG_CRIT_THRESHOLD:
        s.nCritThresholdMet = 0;
        s.nTrapPollTimeRemaining = 0;
        break;
    // Returning here also keeps an unknown code away from storeSetting, which needs a row in the
    // table.
    default:
        log(LOG_WARNING, "WriteCFGThreshold() - Invalid threshold type\n");
        return 1;
    }
    return storeSetting(mountPoint, typeCode, value, s, WRITE_MESSAGE("WriteCFGThreshold"));
}

// lastSlot and overflow are handed out as stored, even when out of range; only count is bounded.
// Last 4 without overflow gives 5, last 999 gives 0, and a nonzero overflow gives 401. Each output
// may be null.
int GetHistStatus(const char* mountPoint, int* lastSlot, int* overflow, int* count)
{
    std::string file = datFile(mountPoint);
    int last = GetPrivateProfileInt(mountPoint, "HistLastEntry", -1, file.c_str());
    int over = GetPrivateProfileInt(mountPoint, "HistOverflow", 0, file.c_str());
    if (lastSlot != nullptr)
        *lastSlot = last;
    if (overflow != nullptr)
        *overflow = over;
    if (count != nullptr) {
        // A damaged status must not announce rows the ring cannot hold.
        if (over != 0)
            *count = HIST_SLOTS;
        else if (last < 0 || last > HIST_LAST_SLOT)
            *count = 0;
        else
            *count = last + 1;
    }
    return 0;
}

int WriteHistStatus(const char* mountPoint, int lastSlot, int overflow)
{
    std::string file = datFile(mountPoint);
    // The overflow flag is not attempted when the first write fails.
    if (!writeInt(mountPoint, "HistLastEntry", lastSlot, file) ||
        !writeInt(mountPoint, "HistOverflow", overflow, file)) {
        log(LOG_WARNING, "WriteHistStatus() - write error on file %s\n", file.c_str());
        return 1;
    }
    return 0;
}

int WriteHistSample(const char* mountPoint, int slot, const drvSample* sample)
{
    std::string file = datFile(mountPoint);
    char key[16];
    char text[80];
    // The used figure is not stored; ReadHistFromFile works it out again from total and free.
    snprintf(key, sizeof key, "%d", slot);
    snprintf(text, sizeof text, "%ld %d %d", static_cast<long>(sample->ltime), sample->nCapacityTotal,
             sample->nCapacityFree);
    if (WritePrivateProfileString(mountPoint, key, text, file.c_str()) == 0) {
        log(LOG_WARNING, "WriteSample() - write error on file %s\n", file.c_str());
        return 1;
    }
    return 0;
}

int ReadHistFromFile(const char* mountPoint, int slot, drvSample* sample)
{
    std::string file = datFile(mountPoint);
    char key[16];
    char text[80];
    snprintf(key, sizeof key, "%d", slot);
    // The default "-1" converts to one number, so an empty slot fails the test for three below.
    GetPrivateProfileString(mountPoint, key, "-1", text, sizeof text, file.c_str());
    long when = 0;
    int total = 0, free = 0;
    if (sscanf(text, "%ld %d %d", &when, &total, &free) < 3) {
        log(LOG_WARNING, "ReadHistFromFile() - read error on file %s\n", file.c_str());
        return 1;
    }
    if (when < 0 || total < 0 || free < 0) {
        log(LOG_WARNING, "ReadHistFromFile() - invalid hist sample values\n");
        return 1;
    }
    sample->ltime = static_cast<time_t>(when);
    sample->nCapacityTotal = total;
    sample->nCapacityFree = free;
    // More free than total gives 0 used, never a negative number.
    sample->nCapacityUsed = total >= free ? total - free : 0;
    return 0;
}

int ReadHistSample(const char* mountPoint, int age, drvSample* sample)
{
    int last = -1, overflow = 0;
    GetHistStatus(mountPoint, &last, &overflow, nullptr);
    // The status may hold anything up to the int limits: the slot is
    // worked out where it cannot overflow.
    long long slot = static_cast<long long>(last) - age;
    // With last 2, age 2 is slot 0. Age 5 lies before the start: without overflow that sample was
    // never taken, with it the slot is 2 - 5 + 401 = 398.
    if (last < age) {
        if (overflow == 0) {
            log(LOG_WARNING, "ReadHistSample() - invalid history index (%d) for drive %s\n", age, mountPoint);
            return 1;
        }
        slot += HIST_SLOTS;
    }
    // An age past the ring would come round to the newest samples again.
    if (age < 0 || age > HIST_LAST_SLOT || slot < 0 || slot > HIST_LAST_SLOT) {
        log(LOG_WARNING, "ReadHistSample() - invalid history index (%d) for drive %s\n", age, mountPoint);
        return 1;
    }
    return ReadHistFromFile(mountPoint, static_cast<int>(slot), sample);
}

int AddHistSample(const char* mountPoint, const drvSample* sample)
{
    std::string file = datFile(mountPoint);
    // An unreadable file would answer the default status and restart the ring at slot 0.
    if (unreadable(file)) {
        log(LOG_WARNING, "ReadHistFromFile() - read error on file %s\n", file.c_str());
        return 1;
    }
    int last = -1, overflow = 0;
    GetHistStatus(mountPoint, &last, &overflow, nullptr);
    // An empty history starts at slot 0. After slot 400 the next would be 401, so the ring wraps
    // to 0 and the flag records that the slots have been filled. A damaged last entry also ends up
    // at slot 0.
    long long slot = last < 0 && overflow == 0 ? 0 : static_cast<long long>(last) + 1;
    if (slot > HIST_LAST_SLOT || slot < 0) {
        slot = 0;
        overflow = 1;
    }
    if (WriteHistStatus(mountPoint, static_cast<int>(slot), overflow) != 0)
        return 1;
    return WriteHistSample(mountPoint, static_cast<int>(slot), sample);
}
