/*
 * Builds the list of the suite's agents and daemons and writes it to the software cache file.
 * refresh does nothing while that file is young enough; otherwise updateCache collects the entries
 * in memory and saveToFile writes them out. Agents come from the pass lines of snmpd's
 * configuration, daemons from the suite's own list. updateCache has to load configText and version
 * before anything else, because isListed and fill read them from the object.
 */
#include "swcache.h"

#include "log.h"
#include "qxpaths.h"
#include "registry.h"
#include "rootpath.h"
#include "safefile.h"
#include "swvfiles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace {

const char SUITE_VERSION_KEY[] = "SOFTWARE\\Quenmark\\Porlavix=Version";

// Splits at runs of delimiters, so no empty word comes out and a blank text gives an empty vector.
std::vector<std::string> words(const std::string& text, const char* delimiters)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while ((pos = text.find_first_not_of(delimiters, pos)) != std::string::npos) {
        size_t end = text.find_first_of(delimiters, pos);
        out.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        // After the last word this is npos, from which the next search finds nothing, and the loop
        // ends.
        pos = end;
    }
    return out;
}

// The program paths the running processes were started with: the first
// word of every readable /proc/PID/cmdline.
std::vector<std::string> runningPrograms(bool* procOpened)
{
    std::vector<std::string> out;
    const std::string proc = qxPath(kProcDir);
    DIR* d = opendir(proc.c_str());
    *procOpened = d != nullptr;
    if (d == nullptr)
        return out;
    while (struct dirent* entry = readdir(d)) {
        // Process directories are the ones named by number. The cast keeps a negative char out of
        // isdigit, where it would be undefined.
        if (!isdigit(static_cast<unsigned char>(entry->d_name[0])))
            continue;
        std::string cmdline;
        // A process may end between the listing and this read; it is then passed over.
        if (readWholeFile(proc + "/" + entry->d_name + "/cmdline", cmdline) != 0)
            continue;
        // The explicit length 7 keeps the NUL in the set, and NUL is what separates arguments in
        // cmdline: "/bin/x", NUL, "-d" gives "/bin/x".
        size_t end = cmdline.find_first_of(std::string(" \t\n\r\f\v\0", 7));
        out.push_back(cmdline.substr(0, end));
    }
    closedir(d);
    return out;
}

}   // namespace

// Splits the line twice: with "/" as a delimiter for the bare file name, without it for the full
// path. "pass .1.3.6 /usr/bin/agent" gives "agent" and "/usr/bin/agent". The first word must be
// exactly "pass", so pass_persist lines are refused, and the outputs are set only on success.
bool parsePassLine(const std::string& raw, std::string* name, std::string* fullPath)
{
    std::string line = raw;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
        line.pop_back();
    std::vector<std::string> parts = words(line, "/ \n\r\t");
    std::vector<std::string> fields = words(line, " \n\f\t\r");
    if (parts.empty() || parts[0] != "pass" || fields.size() < 2)
        return false;
    *name = parts.back();
    *fullPath = fields.back();
    return true;
}

// A cache file that cannot be examined counts as outdated; one exactly kCacheMaxAge old is still
// used.
bool SoftwareCache::needCache(time_t now) const
{
    struct stat st;
    if (stat(qxPath(kSwvCacheFile).c_str(), &st) != 0)
        return true;
    return now - st.st_mtime > kCacheMaxAge;
}

bool SoftwareCache::isListed(const std::string& name) const
{
    for (const char* marker : {"AGENTS", "MNGSW"})
        for (const std::string& item : configList(configText, marker))
            if (item == name)
                return true;
    return false;
}

// Compares the file name alone, so a second pass line for the same name is dropped even when its
// path differs.
bool SoftwareCache::inList(const std::string& name) const
{
    for (const CacheEntry& e : cacheData)
        if (e.cacheFileName == name)
            return true;
    return false;
}

// Needs the entry's path and type set beforehand. When the file cannot be examined, size and date
// stay as they were, while version and state are still filled in.
void SoftwareCache::fill(CacheEntry& e, const std::vector<std::string>& running) const
{
    struct stat st;
    if (stat(qxPath(e.cacheFullFileName).c_str(), &st) == 0) {
        e.cacheFileSize = std::to_string(static_cast<long long>(st.st_size));
        time_t t = st.st_mtime;
        struct tm tm;
        if (localtime_r(&t, &tm) != nullptr) {
            e.cacheFileDate.dateYear = tm.tm_year;
            e.cacheFileDate.dateMon = tm.tm_mon + 1;
            e.cacheFileDate.dateDay = tm.tm_mday;
            e.cacheFileDate.dateHour = tm.tm_hour;
            e.cacheFileDate.dateMin = tm.tm_min;
            e.cacheFileDate.dateSec = tm.tm_sec;
        }
    }
    e.cacheSWVersion = version;
    // An agent counts as running without a look at the processes; a daemon must have been started
    // under exactly its full path.
    if (e.cacheSWType == SW_TYPE_AGENT) {
        e.cacheSWState = SW_STATE_RUNNING;
    } else if (e.cacheSWType == SW_TYPE_DAEMON) {
        e.cacheSWState = SW_STATE_STOPPED;
        for (const std::string& program : running)
            if (program == e.cacheFullFileName)
                e.cacheSWState = SW_STATE_RUNNING;
    }
}

// The installed pass lines live in snmpd.conf.d (Debian's snmpd.conf
// includes that directory), so its ".conf" files count as snmpd.conf's own
// lines, in the name order snmpd reads them.
static std::string includedSnmpdConfig()
{
    std::string text;
    const std::string dir = qxPath(kSnmpdConfigDir);
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return text;
    std::vector<std::string> names;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        // The size test leaves out a file named just ".conf".
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".conf") == 0)
            names.push_back(name);
    }
    closedir(d);
    // readdir gives no particular order, and order matters: the first pass line for a name is the
    // one updateCache keeps.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string file;
        if (readWholeFile(dir + "/" + name, file) == 0)
            text += file + "\n";
    }
    return text;
}

bool SoftwareCache::updateCache()
{
    cacheData.clear();
    configText.clear();
    int err = readWholeFile(qxPath(kSwaConfigFile), configText);
    if (err != 0)
        log(LOG_WARNING, "software cache: cannot read %s (errno=%d): nothing listed", kSwaConfigFile, err);
    char text[16] = {0};
    version = GetRegData(SUITE_VERSION_KEY, text, sizeof text) == 0 ? text : "";

    bool procOpened = false;
    std::vector<std::string> running = runningPrograms(&procOpened);

    std::string snmpd;
    err = readWholeFile(qxPath(kSnmpdConfigFile), snmpd);
    if (err != 0)
        log(LOG_INFO, "software cache: cannot read %s (errno=%d)", kSnmpdConfigFile, err);
    // Ends a last line that has no newline, which would otherwise run into the first included one.
    snmpd += '\n';
    snmpd += includedSnmpdConfig();
    std::istringstream in(snmpd);
    std::string line;
    while (std::getline(in, line)) {
        std::string name, full;
        // The search is a cheap first filter; parsePassLine decides.
        if (line.find("pass") == std::string::npos || !parsePassLine(line, &name, &full))
            continue;
        if (!isListed(name) || inList(name))
            continue;
        CacheEntry e;
        e.cacheFileName = name;
        e.cacheFullFileName = full;
        e.cacheSWType = SW_TYPE_AGENT;
        e.cacheSWDescription = "Agent";
        fill(e, running);
        cacheData.push_back(e);
    }
    for (const std::string& name : configList(configText, "MNGSW")) {
        CacheEntry e;
        e.cacheFileName = name;
        e.cacheFullFileName = kSuiteBinDir + name;
        e.cacheSWType = SW_TYPE_DAEMON;
        e.cacheSWDescription = "Daemon";
        fill(e, running);
        // Without /proc the list of programs is empty and fill has just said "stopped", which
        // nobody can know, so the state is replaced.
        if (!procOpened)
            e.cacheSWState = SW_STATE_UNKNOWN;
        cacheData.push_back(e);
    }
    return true;
}

// Joins the fields in a fixed order, each closed by ";", the last one too. The date is a single
// field, its six numbers separated by blanks.
std::string SoftwareCache::entryValue(const CacheEntry& e)
{
    const Date& d = e.cacheFileDate;
    std::ostringstream out;
    out << e.cacheFileName << ";" << e.cacheFileSize << ";" << d.dateYear << " " << d.dateMon << " " << d.dateDay << " "
        << d.dateHour << " " << d.dateMin << " " << d.dateSec << ";" << e.cacheSWState << ";" << e.cacheSWType << ";"
        << e.cacheSWVersion << ";" << e.cacheSWDescription << ";";
    return out.str();
}

// Two entries give "[Software]", "total=2", then the keys "0=" and "1=": numbering starts at 0, so
// the last key is one less than the total.
bool SoftwareCache::saveToFile() const
{
    std::string text = "[Software]\ntotal=" + std::to_string(cacheData.size()) + "\n";
    for (size_t i = 0; i < cacheData.size(); ++i)
        text += std::to_string(i) + "=" + entryValue(cacheData[i]) + "\n";
    int err = safeRewrite(qxPath(kSwvCacheFile), text);
    if (err != 0) {
        log(LOG_WARNING, "software cache: cannot write %s (errno=%d)", kSwvCacheFile, err);
        return false;
    }
    return true;
}

// Returns true without touching cacheData when the file is still young, so success does not mean
// that the entries are in memory.
bool SoftwareCache::refresh(time_t now)
{
    if (!needCache(now))
        return true;
    return updateCache() && saveToFile();
}
