// The management software cache of the software version agent: the suite's
// agents (from snmpd's pass lines) and daemons (from the suite's
// configuration file) with size, date, state and version, kept in
// "/usr/qxserver/etc/qxswvagt.cache" and rebuilt when it is older than 30
// seconds.
#ifndef QX_SWCACHE_H
#define QX_SWCACHE_H

#include <ctime>
#include <string>
#include <vector>

enum SoftwareState { SW_STATE_UNKNOWN = 0, SW_STATE_STOPPED = 1, SW_STATE_RUNNING = 4 };
enum SoftwareType { SW_TYPE_UNKNOWN = 0, SW_TYPE_AGENT = 1, SW_TYPE_DAEMON = 2 };

// A file's modification time in local time; all zero when unknown.
struct Date {
    int dateYear = 0;   // calendar year minus 1900
    int dateMon = 0;    // 1..12
    int dateDay = 0;
    int dateHour = 0;
    int dateMin = 0;
    int dateSec = 0;
};

struct CacheEntry {
    std::string cacheFileName;
    std::string cacheFullFileName;   // as configured, without the root prefix
    std::string cacheFileSize = "0";
    Date cacheFileDate;
    SoftwareState cacheSWState = SW_STATE_UNKNOWN;
    SoftwareType cacheSWType = SW_TYPE_UNKNOWN;
    std::string cacheSWVersion;
    std::string cacheSWDescription;
};

// The cache is older than this many seconds: it is rebuilt.
enum { kCacheMaxAge = 30 };

class SoftwareCache {
public:
    // The cache file is missing, or more than kCacheMaxAge seconds older than now.
    bool needCache(time_t now) const;
    // Fills cacheData anew: the agents, then the daemons.
    bool updateCache();
    // Rewrites the cache file from cacheData (safe rewrite). False, logged, on failure.
    bool saveToFile() const;
    // needCache, then updateCache and saveToFile when needed.
    bool refresh(time_t now);

    // The "%s;%s;%d %d %d %d %d %d;%d;%d;%s;%s;" value of an entry.
    static std::string entryValue(const CacheEntry& e);
    const std::vector<CacheEntry>& entries() const { return cacheData; }

private:
    bool isListed(const std::string& name) const;
    bool inList(const std::string& name) const;
    void fill(CacheEntry& e, const std::vector<std::string>& running) const;

    std::vector<CacheEntry> cacheData;
    std::string configText;
    std::string version;
};

// A pass line of snmpd's configuration: the program's name and full path
// when its first word is exactly "pass". Trailing blanks and CR are not part
// of the path.
bool parsePassLine(const std::string& line, std::string* name, std::string* fullPath);

#endif
