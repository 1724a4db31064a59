/*
 * Checks how pass lines are parsed, when the software cache is rebuilt and which rows it then
 * holds. The tests write snmpd's configuration, the suite's lists, program files and process
 * entries into a FixtureRoot, then call refresh, or updateCache and saveToFile. Results are read
 * from entries() and from the written cache file. Times are fixed numbers set on the files, so no
 * test has to wait for a cache to age.
 */
#include "swcache.h"

#include "registry.h"
#include "swvtest.h"

#include <gtest/gtest.h>

#include <ctime>
#include <sys/stat.h>
#include <utime.h>

namespace {

struct PassCase {
    const char* what;
    const char* line;
    bool taken;
    const char* name;
    const char* full;
};

class PassLine : public ::testing::TestWithParam<PassCase> {};

TEST_P(PassLine, NamesTheProgramOfAPassLineOnly)
{
    const PassCase& c = GetParam();
    std::string name, full;
    ASSERT_EQ(parsePassLine(c.line, &name, &full), c.taken);
    // The outputs are compared only for a line that is taken; for the others the empty strings in
    // the table are placeholders.
    if (c.taken) {
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(full, c.full);
    }
}

// "pass_persist" starts with the same four letters and must still be refused, so the whole first
// word counts. The "bare" case has the right word but no path.
INSTANTIATE_TEST_SUITE_P(
    Lines, PassLine,
    ::testing::Values(
        PassCase{"plain", "pass .1.3.6.1.4.1.47319.2.23.24 /usr/qxserver/bin/qxswvagt", true, "qxswvagt",
                 "/usr/qxserver/bin/qxswvagt"},
        PassCase{"trailingBlankAndCR", "pass .1.3.6.1.4.1.47319.2.23.24 /usr/qxserver/bin/qxswvagt \t\r", true,
                 "qxswvagt", "/usr/qxserver/bin/qxswvagt"},
        PassCase{"tabs", "\tpass\t.1.3.6.1.4.1.47319.2.23.18\t/opt/x/qxnicagt", true, "qxnicagt", "/opt/x/qxnicagt"},
        PassCase{"comment", "#pass .1.3.6.1.4.1.47319.2.23.24 /usr/qxserver/bin/qxswvagt", false, "", ""},
        PassCase{"persist", "pass_persist .1.3.6.1.4.1.47319.2.23.24 /usr/qxserver/bin/qxswvagt", false, "", ""},
        PassCase{"bare", "pass", false, "", ""}),
    qxtest::NameByWhat());

// Sets the cache file's time directly. The file must exist already, as utime does not create it.
void setAge(const qxtest::FixtureRoot& root, time_t mtime)
{
    struct utimbuf t = {mtime, mtime};
    ASSERT_EQ(utime(root.file(kSwvCacheFile).c_str(), &t), 0);
}

TEST(SoftwareCache, RebuiltOnlyWhenMissingOrOlderThanThirtySeconds)
{
    qxtest::FixtureRoot root;
    swvtest::standardTree(root);
    SoftwareCache cache;
    const time_t now = 1700000000;
    EXPECT_TRUE(cache.needCache(now));
    root.write(kSwvCacheFile, "[Software]\ntotal=0\n");
    // Exactly 30 seconds is still young enough; 31 seconds, further down, is the first age that
    // needs a rebuild.
    setAge(root, now - 30);
    EXPECT_FALSE(cache.needCache(now));
    // True also when nothing had to be done, so the result does not tell whether the cache was
    // rebuilt; the file's content does.
    EXPECT_TRUE(cache.refresh(now));
    EXPECT_EQ(root.read(kSwvCacheFile), "[Software]\ntotal=0\n");   // used as it was
    setAge(root, now - 31);
    EXPECT_TRUE(cache.needCache(now));
    EXPECT_TRUE(cache.refresh(now));
    EXPECT_NE(root.read(kSwvCacheFile), "[Software]\ntotal=0\n");
}

TEST(SoftwareCache, AgentsFromPassLinesThenDaemonsWithStateSizeAndVersion)
{
    qxtest::FixtureRoot root;
    swvtest::standardTree(root);
    // Entry dates are in local time, so the expected hour holds only in a fixed time zone.
    qxtest::TimeZone utc("UTC");
    // qxswvsvc is listed twice and gives two daemon rows, whereas the two pass lines of qxswvagt
    // below give one agent row. The program "unlisted" has a pass line but is not under AGENTS, so
    // it gets no row.
    root.write(kSwaConfigFile, "MNGSW\nqxswvsvc\nqxgone\nqxswvsvc\n*\nAGENTS\nqxswvagt\nqxnicagt\n*\n");
    root.write(kSnmpdConfigFile,
               "rocommunity public\n"
               "pass .1.3.6.1.4.1.47319.2.23.24 /usr/qxserver/bin/qxswvagt\r\n"
               "pass .1.3.6.1.4.1.47319.2.23.25 /usr/qxserver/bin/qxswvagt\n"
               "pass .1.3.6.1.4.1.47319.2.23.26 /usr/local/bin/unlisted\n"
               "# pass .1.3.6.1.4.1.47319.2.23.18 /usr/qxserver/bin/qxnicagt\n"
               "pass .1.3.6.1.4.1.47319.2.23.18 /usr/qxserver/bin/qxnicagt");   // no newline
    root.write("/usr/qxserver/bin/qxswvagt", std::string(4321, 'a'));
    root.write("/usr/qxserver/bin/qxswvsvc", std::string(99, 'a'));
    struct utimbuf t = {1000000000, 1000000000};   // 2001-09-09 01:46:40 UTC
    utime(root.file("/usr/qxserver/bin/qxswvsvc").c_str(), &t);
    // The service runs from its installed path; a copy elsewhere does not count.
    root.write("/proc/4711/cmdline", std::string("/usr/qxserver/bin/qxswvsvc\0-x\0", 30));
    // The length is given because the text contains NUL characters, which end each argument in
    // cmdline: 11 characters and one NUL make 12. This process has the right name but runs from
    // /tmp, so qxgone is expected with state 1.
    root.write("/proc/4712/cmdline", std::string("/tmp/qxgone\0", 12));
    const char version[] = "3.6";
    ASSERT_EQ(SetRegData("SOFTWARE\\Quenmark\\Porlavix=Version", version, sizeof version), 0u);

    SoftwareCache cache;
    ASSERT_TRUE(cache.updateCache());
    ASSERT_TRUE(cache.saveToFile());
    // Beginnings of the expected values. In the date "101 9 9 1 46 40", 101 is 2001 - 1900 and the
    // month counts from 1. A program without a file has size 0 and a date of zeros.
    const char* want[] = {
        "qxswvagt;4321;",   // date depends on the fixture's write time
        "qxnicagt;0;0 0 0 0 0 0;4;1;3.6;Agent;",
        "qxswvsvc;99;101 9 9 1 46 40;4;2;3.6;Daemon;",
        "qxgone;0;0 0 0 0 0 0;1;2;3.6;Daemon;",
        "qxswvsvc;99;101 9 9 1 46 40;4;2;3.6;Daemon;",
    };
    ASSERT_EQ(cache.entries().size(), 5u);
    // rfind with position 0 can match only at the start, which makes it a test for a prefix.
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(SoftwareCache::entryValue(cache.entries()[i]).rfind(want[i], 0), 0u) << i;
    EXPECT_NE(SoftwareCache::entryValue(cache.entries()[0]).find(";4;1;3.6;Agent;"), std::string::npos);
    const std::string file = root.read(kSwvCacheFile);
    EXPECT_NE(file.find("total=5\n"), std::string::npos);
    // Keys count from 0, so the fourth row, after two agents and one daemon, has the key 3.
    EXPECT_NE(file.find("3=qxgone;0;0 0 0 0 0 0;1;2;3.6;Daemon;\n"), std::string::npos);
}

}   // namespace

namespace {

// The suite's installed pass lines are in snmpd.conf.d, not snmpd.conf.
TEST(SoftwareCache, AgentsFromTheIncludedSnmpdDirectoryToo)
{
    qxtest::FixtureRoot root;
    swvtest::standardTree(root);
    root.write(kSwaConfigFile, "AGENTS\nqxswvagt\nqxnicagt\nqxcagagt\n*\n");
    root.write(kSnmpdConfigFile, "includeDir /etc/snmp/snmpd.conf.d\n"
                                 "pass .1.3.6.1.4.1.47319.2.23.18 /usr/qxserver/bin/qxnicagt");   // no newline
    // The line above ends without a newline, so the two files must not be run together, or the
    // last pass line of one would merge with the first of the other.
    root.write(std::string(kSnmpdConfigDir) + "/qxserver.conf",
               "pass .1.3.6.1.4.1.47319.2.23.24 /usr/qxserver/bin/qxswvagt\n");
    // qxcagagt is listed under AGENTS, so only the file's ending, which is not ".conf", keeps it
    // out of the rows.
    root.write(std::string(kSnmpdConfigDir) + "/qxserver.conf.dpkg-old",
               "pass .1.3.6.1.4.1.47319.2.23.28 /usr/qxserver/bin/qxcagagt\n");

    SoftwareCache cache;
    ASSERT_TRUE(cache.updateCache());
    ASSERT_EQ(cache.entries().size(), 2u);
    // The agents of the main file come first, although its includeDir line stands above the pass
    // line and AGENTS names qxswvagt first.
    EXPECT_EQ(cache.entries()[0].cacheFileName, "qxnicagt");
    EXPECT_EQ(cache.entries()[1].cacheFileName, "qxswvagt");
}

}   // namespace
