// qxvcpagt as snmpd runs it, with qxvcptrapd beside it on the same capacity
// files. Drives come from the fixture file of the shipped drive probe; the
// daemon's passes are stepped with SIGHUP.
#include "qxevtapi.h"
#include "qxpaths.h"
#include "snmp_peer.h"
#include "vcpagt.h"
#include "vcptest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Root of the agent's objects. snmpd is told to pass requests below it to the agent, and the tests
// append the remaining arcs.
const std::string MIB = ".1.3.6.1.4.1.47319.2.23.15";
const std::string VAR = "/var/qxserver/volcap/qxvolcap.var";

// Runs the real programs against one private file tree. A test starts just the processes it needs,
// then watches the run-state file to learn when the daemon has finished a pass, since the passes
// happen in another process.
class CapacityThroughSnmpd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(vcptest::prepareFiles(root));
        // The proc entry is there to be skipped: the walk below finds two drives, not three.
        root.write("/etc/mtab", "/dev/sda1 /data ext4 rw 0 0\n"
                                "proc /proc proc rw 0 0\n"
                                "/dev/sdb1 /home ext4 rw 0 0\n");
        fixture(50, 25);
    }
    void TearDown() override
    {
        // TearDown also runs after a failed assertion, so no process outlives its test. It comes
        // before the members are destroyed, so the programs are stopped while the file tree still
        // exists.
        snmpd.stop();
        monitor.kill();
        trapDaemon.kill();
    }

    // /data: 1000 blocks of 4 KB; /home: 2000 blocks of 1 KB.
    void fixture(int dataPct, int homePct)
    {
        std::string path = root.file(kDriveProbeFixture);
        std::string tmp = path + ".new";
        // One percent is 10 blocks of /data and 20 blocks of /home. With 50 and 25 the free counts
        // are 1000 - 500 = 500 and 2000 - 500 = 1500.
        qxtest::writeFile(tmp, "/dev/sda1 8:1\n/dev/sdb1 8:17\n"
                               "/data 8:1 4096 1000 " +
                                   std::to_string(1000 - dataPct * 10) +
                                   "\n"
                                   "/home 8:17 1024 2000 " +
                                   std::to_string(2000 - homePct * 20) + "\n");
        chmod(tmp.c_str(), 0644);
        // The rename swaps the finished file in as one step, so a daemon or agent that reads it
        // meanwhile sees the old or the new contents, never half a file. The mode is set
        // beforehand for the same reason.
        rename(tmp.c_str(), path.c_str());
    }

    void startSnmpd()
    {
        QX_REQUIRE_SNMPD();
        ASSERT_TRUE(snmpd.start({{MIB, QXVCPAGT_PROGRAM}})) << snmpd.error();
    }

    void startDaemon() { ASSERT_TRUE(monitor.start(QXVCPTRAPD_PROGRAM)); }

    // The event trap daemon, forwarding the capacity events to a private snmptrapd.
    void startTrapForwarding()
    {
        QX_REQUIRE(access(kSnmptrapProgram, X_OK) == 0, "snmptrap is not installed");
        ASSERT_TRUE(trapd.start());
        // The port is known only after trapd has started, so the destination file can't be written
        // earlier. The destination, the event specification and the snmptrap link all have to be
        // in place before the trap daemon starts.
        root.write(kTrapDestinationFile, "127.0.0.1:" + std::to_string(trapd.port()) + " public\n");
        root.write(kEventSpecFile, qxtest::readFile(QX_EVTSPEC_FILE));
        ASSERT_EQ(symlink(kSnmptrapProgram, root.file(kSnmptrapProgram).c_str()), 0);
        ASSERT_TRUE(trapDaemon.start(QXEVTTRAPD_PROGRAM));
    }

    std::string value(const qxharness::SnmpResult& r)
    {
        // If the answer isn't exactly one row, the program's whole output is returned in brackets,
        // so a failed comparison prints what snmpd said.
        return r.rows.size() == 1 ? r.rows[0].type + " " + r.rows[0].value : "(" + r.out + r.err + ")";
    }

    // Declared first and so destroyed last, after the objects of the processes that work in this
    // tree.
    qxtest::FixtureRoot root;
    qxharness::PrivateSnmpd snmpd;
    qxharness::PrivateSnmptrapd trapd;
    qxtest::ForegroundProgram monitor;      // qxvcptrapd
    qxtest::ForegroundProgram trapDaemon;   // qxevttrapd
};

TEST_F(CapacityThroughSnmpd, WalkShowsDrivesSettingsAndSamples)
{
    startSnmpd();
    startDaemon();
    // After the first pass the sample countdown stands at 1439, one below the default of 1440. The
    // test waits for /home because it is the second of the two drives.
    ASSERT_TRUE(root.waitFor(VAR, "[/home]\nVar=0 1439 0 0 0\n")) << root.read(VAR);

    qxharness::SnmpResult walk = snmpd.walk(MIB);
    ASSERT_EQ(walk.status, 0) << walk.err;
    std::map<std::string, std::string> got;
    for (const qxharness::VarBind& v : walk.rows)
        got[v.oid.substr(MIB.size())] = v.type + " " + v.value;
    EXPECT_EQ(got[".1.1.0"], "INTEGER 1");
    EXPECT_EQ(got[".2.1.1.2.1"], "STRING Storage Capacity Agent");
    EXPECT_EQ(got[".2.1.1.4.1"], "Hex-STRING 60 02 17 00 00 00");
    EXPECT_EQ(got[".3.1.0"], "INTEGER 2");
    EXPECT_EQ(got[".3.2.1.2.1"], "STRING /data");
    EXPECT_EQ(got[".3.2.1.2.2"], "STRING /home");
    EXPECT_EQ(got[".3.2.1.7.1"], "INTEGER 85");
    // 1000 blocks of 4096 bytes are 4000 KB, of which half is free. For /home, 2000 blocks of 1 KB
    // with 25 percent used leave 1500.
    EXPECT_EQ(got[".3.2.1.11.1"], "INTEGER 4000");
    EXPECT_EQ(got[".3.2.1.12.1"], "INTEGER 2000");
    EXPECT_EQ(got[".3.2.1.11.2"], "INTEGER 2000");
    EXPECT_EQ(got[".3.2.1.12.2"], "INTEGER 1500");
    EXPECT_EQ(got[".3.2.1.13.1"], "INTEGER 1");
    EXPECT_EQ(got[".4.1.1.1.2.1"], "INTEGER 2");
    EXPECT_EQ(got[".4.1.1.2.2.1"], "INTEGER 1");
    // The sample: six time bytes, then total 2000 and free 1500 in host order.
    std::string sample = got[".4.1.1.3.2.1"];
    // Each of the 14 bytes prints as two digits and a space, except that the last has no space: 14
    // * 3 - 1 = 41 characters.
    ASSERT_EQ(sample.size(), std::string("Hex-STRING ").size() + 14 * 3 - 1) << sample;
    // The last eight bytes take 8 * 3 - 1 = 23 characters. D0 07 is 0x07D0 = 2000 and DC 05 is
    // 0x05DC = 1500, low byte first, so the expected text holds on a little-endian host.
    EXPECT_EQ(sample.substr(sample.size() - 23), "D0 07 00 00 DC 05 00 00");
    EXPECT_EQ(got.count(".4.1.1.3.1.2"), 0u);
    // Two scalars, the four columns of the agent row, the drive count, 14 columns for each of two
    // drives, and three history columns for one sample per drive: 41 rows. A new object has to be
    // added to this sum.
    EXPECT_EQ(walk.rows.size(), 2u + 4u + 1u + 2u * 14u + 3u * 2u);
    EXPECT_EQ(root.read("/var/qxserver/volcap/qxvolcap.names"), "/data\n/home\n");
}

TEST_F(CapacityThroughSnmpd, SetsAnswerAsTheyWereStored)
{
    // The daemon isn't started here, so changes to the files come from the agent alone.
    startSnmpd();
    qxharness::SnmpResult r = snmpd.set(MIB + ".3.2.1.7.1", 'i', "80");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(value(snmpd.get(MIB + ".3.2.1.7.1")), "INTEGER 80");
    EXPECT_NE(root.read("/var/qxserver/volcap/qxvolcap.cfg").find("[/data]\nWarnThreshold=80\n"), std::string::npos);

    // Taken after the accepted set, so the comparison below proves that neither refused value
    // touched the file.
    std::string cfg = root.read("/var/qxserver/volcap/qxvolcap.cfg");
    r = snmpd.set(MIB + ".3.2.1.7.1", 'i', "101");
    EXPECT_NE(r.status, 0);
    EXPECT_NE((r.out + r.err).find("wrongValue"), std::string::npos) << r.out << r.err;
    r = snmpd.set(MIB + ".3.2.1.4.2", 'i', "10001");
    EXPECT_NE((r.out + r.err).find("wrongValue"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(root.read("/var/qxserver/volcap/qxvolcap.cfg"), cfg);
    r = snmpd.set(MIB + ".3.2.1.2.1", 's', "/x");
    EXPECT_NE((r.out + r.err).find("notWritable"), std::string::npos) << r.out << r.err;

    // The sample is written by hand, as no daemon is running to take one.
    root.write("/var/qxserver/volcap/_data", "[/data]\nHistLastEntry=0\nHistOverflow=0\n0=1700000000 4000 2000\n");
    EXPECT_EQ(value(snmpd.get(MIB + ".3.2.1.13.1")), "INTEGER 1");
    // A value other than the guard must leave the history file in place; only the guard value
    // removes it.
    r = snmpd.set(MIB + ".3.2.1.14.1", 'i', "1");
    EXPECT_NE((r.out + r.err).find("wrongValue"), std::string::npos) << r.out << r.err;
    EXPECT_TRUE(root.exists("/var/qxserver/volcap/_data"));
    r = snmpd.set(MIB + ".3.2.1.14.1", 'i', std::to_string(VCP_CLEAR_HIST_GUARD));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(root.exists("/var/qxserver/volcap/_data"));
    EXPECT_EQ(value(snmpd.get(MIB + ".3.2.1.13.1")), "INTEGER 0");
}

// A manager lowers the warning threshold under the drive's filling: the
// daemon's next pass writes the warning event that qxevttrapd forwards.
TEST_F(CapacityThroughSnmpd, ThresholdSetBelowTheFillingWritesAnEvent)
{
    startSnmpd();
    // 75 percent lies above the default low threshold of 70 and below the default warning
    // threshold of 85, so only the low flag can be set at first.
    fixture(75, 25);
    startDaemon();
    // The first pass leaves the flags at 0 even though the drive is already over 70 percent; the
    // low flag appears with the second pass.
    ASSERT_TRUE(root.waitFor(VAR, "[/data]\nVar=0 1439 0 0 0\n")) << root.read(VAR);
    monitor.signal(SIGHUP);
    ASSERT_TRUE(root.waitFor(VAR, "[/data]\nVar=0 1438 1 0 0\n")) << root.read(VAR);   // the low event

    qxharness::SnmpResult r = snmpd.set(MIB + ".3.2.1.7.1", 'i', "72");
    ASSERT_EQ(r.status, 0) << r.err;
    // Storing a warning threshold clears the poll countdown and the warning and critical flags.
    // These are already 0, so the line reads the same, and the low flag survives.
    EXPECT_NE(root.read(VAR).find("[/data]\nVar=0 1438 1 0 0\n"), std::string::npos) << root.read(VAR);
    monitor.signal(SIGHUP);
    ASSERT_TRUE(root.waitFor(VAR, "[/data]\nVar=0 1437 1 1 0\n")) << root.read(VAR);

    int count = 0;
    ASSERT_EQ(QXEL_GetNumberOfEvents(&count), QXEL_SUCCESS);
    // Three passes give only two events: the low flag is still set in the third pass, so the low
    // event isn't written again.
    ASSERT_EQ(count, 2);
    EvtStruct low, warning;
    ASSERT_EQ(QXEL_ReadEventLogEntry(0, &low), QXEL_SUCCESS);
    ASSERT_EQ(QXEL_ReadEventLogEntry(1, &warning), QXEL_SUCCESS);
    EXPECT_EQ(low.selEntry.eventData1, 0x28);
    EXPECT_EQ(low.selEntry.eventData2, 75);
    EXPECT_EQ(low.selEntry.eventData3, 70);
    // The record is compared as 16 raw bytes, so the layout of Sel is checked as well as its
    // values. The last two bytes are the filling of 75 and the threshold of 72.
    const unsigned char want[16] = {0, 0, 2, 0, 0, 0, 0, 0x21, 0, 2, 0xD2, 0, 7, 0x21, 75, 72};
    Sel s = warning.selEntry;
    // The record number and the time differ from run to run, so they are zeroed in the copy to
    // match the zeros in want.
    s.recordId = 0;
    s.timestamp = 0;
    EXPECT_EQ(memcmp(&s, want, 16), 0);
    EXPECT_STREQ(warning.szAddString, "/data");
}

TEST_F(CapacityThroughSnmpd, CrossingArrivesAsATrapThroughTheEventTrapDaemon)
{
    startTrapForwarding();
    fixture(75, 25);
    startDaemon();
    ASSERT_TRUE(root.waitFor(VAR, "[/data]\nVar=0 1439 0 0 0\n")) << root.read(VAR);
    monitor.signal(SIGHUP);
    ASSERT_TRUE(root.waitFor(VAR, "[/data]\nVar=0 1438 1 0 0\n")) << root.read(VAR);   // the low event
    // The event trap daemon looks at the log again at once on SIGHUP.
    std::string line;
    bool got = false;
    // Up to 100 tries, each with a new signal, because one that arrives before the event is ready
    // would bring nothing. The space after 1081 keeps a longer number from matching.
    for (int i = 0; i < 100 && !got; ++i) {
        trapDaemon.signal(SIGHUP);
        got = trapd.waitForTrap("specific=.1081 ", 100, &line);
    }
    ASSERT_TRUE(got) << trapd.logText();
    EXPECT_NE(line.find("/data"), std::string::npos) << line;
}

// Runs the agent directly count times: rows first.. of a settings column,
// each set to its own row number.
pid_t setter(const std::string& arcs, int first, int count)
{
    // The parent gets the pid back at once and must wait for it; the child does the sets one after
    // another. With arcs ".3.2.1.7." and first 1, the fifth round sets row 5 to 5.
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    for (int i = 0; i < count; ++i) {
        std::string v = std::to_string(first + i);
        std::string oid = MIB + arcs + v;
        int out[2];
        if (pipe(out) != 0)
            _exit(3);
        pid_t agent = fork();
        if (agent == 0) {
            dup2(out[1], 1);
            close(out[0]);
            execl(QXVCPAGT_PROGRAM, QXVCPAGT_PROGRAM, "-s", oid.c_str(), "integer", v.c_str(),
                  static_cast<char*>(nullptr));
            // Reached only if the agent couldn't be started; the nonzero status then makes the
            // setter fail.
            _exit(127);
        }
        // The setter must give up its own write end. Otherwise the read below would never see the
        // end of the pipe when an agent succeeds without printing.
        close(out[1]);
        char answer[64];
        ssize_t n = read(out[0], answer, sizeof answer);
        close(out[0]);
        int status = 0;
        waitpid(agent, &status, 0);
        if (n > 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            _exit(1);   // any answer line is a refusal
    }
    _exit(0);
}

// Every set goes to a drive of its own, so a rewrite that lost another
// process's change would show as a missing key at the end.
TEST_F(CapacityThroughSnmpd, TwoAgentsAndTheDaemonLoseNoSetting)
{
    const int N = 30;
    std::string mtab, drives, names;
    for (int d = 1; d <= 2 * N; ++d) {
        std::string n = std::to_string(d);
        mtab += "/dev/sd" + n + " /d" + n + " ext4 rw 0 0\n";
        // Each drive has its own device number, which ties its device line to its mount line.
        drives += "/dev/sd" + n + " 8:" + n + "\n/d" + n + " 8:" + n + " 4096 1000 500\n";
        names += "/d" + n + "\n";
    }
    root.write("/etc/mtab", mtab);
    root.write(kDriveProbeFixture, drives);
    // Writing the names beforehand fixes row d to the drive /d plus d. The sets use the row number
    // as the value, so the check at the end depends on this order.
    root.write("/var/qxserver/volcap/qxvolcap.names", names);
    startDaemon();
    ASSERT_TRUE(root.waitFor(VAR, "[/d" + std::to_string(2 * N) + "]\nVar=0 1439 0 0 0\n")) << root.read(VAR);

    pid_t a = setter(".3.2.1.7.", 1, N);       // WarnThreshold of rows 1..N: the row number
    pid_t b = setter(".3.2.1.6.", N + 1, N);   // LoThreshold of rows N+1..2N: the row number
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    int statusA = -1, statusB = -1;
    // Signals the daemon about every 2 ms, so it keeps rewriting the run state while both setters
    // write. With WNOHANG waitpid returns 0 while no child has ended, and neither branch is taken.
    for (int done = 0; done < 2;) {
        monitor.signal(SIGHUP);
        usleep(2000);
        int status = 0;
        pid_t p = waitpid(-1, &status, WNOHANG);
        if (p == a)
            statusA = status, ++done;
        else if (p == b)
            statusB = status, ++done;
    }
    EXPECT_EQ(statusA, 0);
    EXPECT_EQ(statusB, 0);

    for (int d = 1; d <= 2 * N; ++d) {
        std::string mount = "/d" + std::to_string(d);
        int v = -1;
        // Rows 1 to 30 got a warning threshold and rows 31 to 60 a low one, each equal to its row
        // number. A lost change would fail this read or give a value other than d.
        EXPECT_EQ(ReadCFGFileKey(mount.c_str(), d <= N ? CFG_WARN_THRESHOLD : CFG_LO_THRESHOLD, &v), 0);
        EXPECT_EQ(v, d) << mount;
        // Every run-state line still holds five numbers.
        sharedInfo s;
        EXPECT_EQ(ReadSharedVars(mount.c_str(), &s), 0) << mount;
    }
    EXPECT_EQ(root.read("/var/qxserver/volcap/qxvolcap.names"), names);
}

}   // namespace
