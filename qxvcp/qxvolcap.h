// The capacity files shared by the agent qxvcpagt and the daemon qxvcptrapd,
// all in the directory named by the registry value Globalpath:
//   the configuration file (registry value Cfgfile)  per-drive settings
//   "qxvolcap.var"    per-drive run state, key "Var" = five integers
//   "qxvolcap.names"  one mount point per line: the agent's row order
//   "qxvolcap.lock"   the lock both programs hold while they use any of these
//   one history file per drive, named after its mount point ('/' -> '_'):
//     "HistLastEntry", "HistOverflow" and the ring slots "0".."400",
//     each "time total free".
// Every result is 0 for success and 1 for failure unless said otherwise;
// failures are logged at LOG_WARNING.
#ifndef QX_VCP_QXVOLCAP_H
#define QX_VCP_QXVOLCAP_H

#include <ctime>
#include <string>

struct cfgInfo {
    int nTrapEnabled;
    int nTrapPollTime;
    int nHistSampleTime;
    int nLoThreshold;
    int nWarnThreshold;
    int nCritThreshold;
};

struct sharedInfo {
    int nTrapPollTimeRemaining;
    int nHistSampleTimeRemaining;
    int nLoThresholdMet;
    int nWarnThresholdMet;
    int nCritThresholdMet;
};

// The run state of a drive that has none yet: the first threshold test one
// pass later, a history sample due, no threshold met.
const sharedInfo FRESH_RUN_STATE = {1, 0, 0, 0, 0};

struct drvSample {
    time_t ltime;
    int nCapacityTotal;
    int nCapacityFree;
    int nCapacityUsed;
};

// Type codes of the configuration keys.
enum {
    CFG_TRAP_ENABLED = 3,
    CFG_TRAP_POLL_TIME = 4,
    CFG_HIST_SAMPLE_TIME = 5,
    CFG_LO_THRESHOLD = 6,
    CFG_WARN_THRESHOLD = 7,
    CFG_CRIT_THRESHOLD = 8
};

enum { HIST_LAST_SLOT = 400, HIST_SLOTS = 401 };

// The paths in use, each at most 4094 characters.
extern std::string globalPath;   // the directory, ending in "/"
extern std::string fileCfg;
extern std::string fileVar;
extern std::string fileDrv;
extern std::string fileLock;

// Fills fileCfg and globalPath from the registry (the directory below the
// root prefix). 1 when a value cannot be read or the directory is not absolute.
int GetRegFilenames();
void BuildSharedVarFilename(const std::string& dir, std::string* out);
void BuildDrvNameFilename(const std::string& dir, std::string* out);
void BuildLockFilename(const std::string& dir, std::string* out);
void BuildDatFilename(std::string* out, const std::string& dir, const char* mountPoint);

// Settings.
int ReadCFGKeys(const char* mountPoint, cfgInfo* cfg);
int ReadCFGFileKey(const char* mountPoint, int typeCode, int* value);
// True when value lies in the range of the setting (type codes 3..8).
bool CFGValueInRange(int typeCode, int value);
int WriteCFGTrapEnabled(const char* mountPoint, int value);
int WriteCFGPollTime(const char* mountPoint, int value);
int WriteCFGSampleTime(const char* mountPoint, int value);
int WriteCFGThreshold(const char* mountPoint, int typeCode, int value);

// Run state; a drive without one reads FRESH_RUN_STATE.
int ReadSharedVars(const char* mountPoint, sharedInfo* shared);
int WriteSharedVars(const char* mountPoint, const sharedInfo* shared);

// History.
int GetHistStatus(const char* mountPoint, int* lastSlot, int* overflow, int* count);
int WriteHistStatus(const char* mountPoint, int lastSlot, int overflow);
int WriteHistSample(const char* mountPoint, int slot, const drvSample* sample);
int ReadHistFromFile(const char* mountPoint, int slot, drvSample* sample);
// The sample of that age, 0 being the newest.
int ReadHistSample(const char* mountPoint, int age, drvSample* sample);
// Appends the sample to the drive's ring: status first, then the slot.
int AddHistSample(const char* mountPoint, const drvSample* sample);

#endif
