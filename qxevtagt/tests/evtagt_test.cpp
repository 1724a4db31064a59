// The event log agent in-process, against the collector's code serving on
// a thread of the test, or against stand-ins that misbehave.
#include "evtagt.h"

#include "agent.h"
#include "agenttable.h"
#include "collector.h"
#include "evtclient.h"
#include "qxevtapi.h"
#include "qxevtsim.h"
#include "qxpaths.h"
#include "qxtest.h"
#include "rootpath.h"
#include "subtrees.h"
#include "tableprobe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Calls the agent's table directly, without snmpd, and checks its answers and how long they take.
// The get, next and set helpers go through the table that is loaded once for the suite; scalars
// come from the log library, while the columns after the index go through the global g_oClient
// over a datagram socket to whatever is bound at the collector's path. That is a real collector on
// a thread, a silent socket, a forging thread or nothing at all. Because the client and the
// agent's state outlive a test, SetUp has to reset them before each one.
const std::string MIB = ".1.3.6.1.4.1.47319.2.23.19";

Sel record(uint8_t type, uint8_t number, uint8_t trigger, uint8_t data1, uint8_t data2, uint32_t when)
{
    return qxevtsim::record(type, number, trigger, data1, data2, 0, 3, when);
}

long long msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

class EventLogAgent : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(qxtest::loadAgentTable(loadObjects)); }

    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        // The collector runs as a thread of this process, so the zone set here also governs the
        // dates it formats.
        tzset();
        root.write(kEventSpecFile, qxtest::readFile(QX_EVTSPEC_SOURCE));
        resetEventLogAgent();
        g_oClient.Close();
        // Set anew for each test, since the hung collector test lowers it to 300 ms on the same
        // global client.
        g_oClient.SetTimeout(15000);
    }

    void TearDown() override
    {
        stopCollector();
        g_oClient.Close();
    }

    void startCollector()
    {
        // The socket is bound before the thread starts, so a request made right after this method
        // already finds it.
        ASSERT_TRUE(service.Create(qxPath(EVC_SOCKET_PATH).c_str()));
        // The short time-out lets ServeOnce() return when no request comes, so the loop looks at
        // running again and stopCollector() can join.
        service.SetTimeout(20);
        // Set before the thread starts; otherwise its loop could end at once.
        running = true;
        server = std::thread([this] {
            CEventLogCache cache;
            CEventCollector collector(service, cache);
            while (running)
                collector.ServeOnce();
        });
    }

    // A temperature record and a processor thermal trip, a minute apart.
    void writeTwoRecords()
    {
        Sel a = record(0x01, 0x30, 0x01, 0x00, 41, 1700000000);
        Sel b = record(0x07, 0x60, 0x6F, 0x01, 0, 1700000061);
        ASSERT_EQ(QXEL_WriteEvent(&a, nullptr), 0);
        ASSERT_EQ(QXEL_WriteEvent(&b, nullptr), 0);
    }

    void stopCollector()
    {
        // The flag is cleared before the join, and the socket is destroyed only once the thread no
        // longer uses it. A test that never started the thread skips the join, but its own socket
        // is still destroyed here.
        running = false;
        if (server.joinable())
            server.join();
        service.Destroy();
    }

    // Value of a get (dates as hex bytes), or "<none>".
    std::string get(const std::string& oid) { return qxtest::tableGetHex(oid); }
    std::string next(const std::string& oid, std::string* value = nullptr) { return qxtest::tableNext(oid, value); }
    std::string set(const std::string& oid, int v) { return qxtest::tableSet(oid, v); }

    qxtest::FixtureRoot root;
    CEventLogSocket service;
    // Atomic because the test thread writes it while the server thread reads it.
    std::atomic<bool> running{false};
    std::thread server;
};

TEST_F(EventLogAgent, TablePassesTheChecksOfEveryAgentTable)
{
    writeTwoRecords();
    startCollector();
    qxtest::expectAgentTable(QX_SUBTREE_QXEVTAGT, loadObjects);
}

TEST_F(EventLogAgent, TableRowsComeFromTheCollector)
{
    writeTwoRecords();
    startCollector();

    EXPECT_EQ(next(MIB + ".5.5.1.2"), MIB + ".5.5.1.2.1");
    EXPECT_EQ(get(MIB + ".5.5.1.2.1"), "hex: 7B 0B 0E 16 0D 14");
    EXPECT_EQ(get(MIB + ".5.5.1.2.2"), "hex: 7B 0B 0E 16 0E 15");
    EXPECT_EQ(get(MIB + ".5.5.1.1.2"), "2");
    EXPECT_EQ(get(MIB + ".5.5.1.3.2"), "Processor %1 thermal trip");
    EXPECT_EQ(get(MIB + ".5.5.1.4.2"), "1.3.6.1.4.1.47319.2.23.9.1032");
    EXPECT_EQ(get(MIB + ".5.5.1.5.2"), "[Processor 1]");
    EXPECT_EQ(get(MIB + ".5.5.1.6.1"), "41");
    EXPECT_EQ(get(MIB + ".5.5.1.12.1"), "[No Varbind]");
    // Rows run from 1 to the number of records, so with two records neither 3 nor 0 exists.
    EXPECT_EQ(get(MIB + ".5.5.1.3.3"), "<none>");
    EXPECT_EQ(get(MIB + ".5.5.1.3.0"), "<none>");
    EXPECT_EQ(get(MIB + ".5.6.0"), "2");
    // After the last row of the last column the walk leaves the table for the scalar behind it.
    EXPECT_EQ(next(MIB + ".5.5.1.12.2"), MIB + ".5.6.0");
}

TEST_F(EventLogAgent, ScalarsOfAnEmptyLog)
{
    EXPECT_EQ(get(MIB + ".1.1.0"), "2");
    EXPECT_EQ(get(MIB + ".1.2.0"), "0");
    EXPECT_EQ(get(MIB + ".4.5.0"), "1");
    EXPECT_EQ(get(MIB + ".5.1.0"), "0");
    EXPECT_EQ(get(MIB + ".5.2.0"), "hex: 00 00 00 00");
    EXPECT_EQ(get(MIB + ".5.3.0"), "0");
    EXPECT_EQ(get(MIB + ".5.4.0"), "0");
    EXPECT_EQ(get(MIB + ".5.6.0"), "0");
    // An empty log has no rows, so the walk steps over the whole table.
    EXPECT_EQ(next(MIB + ".5.4.0"), MIB + ".5.6.0");
    EXPECT_EQ(next(MIB + ".5.6.0"), "<none>");
}

TEST_F(EventLogAgent, PercentFull)
{
    // Used slots come first, free slots second: 50 of 50 + 150 is 25 percent. With no slots at all
    // the result is 0, not a division by zero.
    EXPECT_EQ(percentFull(50, 150), 25);
    EXPECT_EQ(percentFull(512, 0), 100);
    EXPECT_EQ(percentFull(0, 0), 0);
    EXPECT_EQ(percentFull(1, 2), 33);
    // The sum, 4000000000, does not fit a 32-bit int, so the calculation has to be done in a wider
    // type.
    EXPECT_EQ(percentFull(2000000000, 2000000000), 50);
    for (int i = 0; i < 128; ++i) {
        Sel s = record(0x01, 0x30, 0x01, 0, 0, 1700000000);
        ASSERT_EQ(QXEL_WriteEvent(&s, nullptr), 0);
    }
    EXPECT_EQ(get(MIB + ".5.1.0"), "25");   // 128 of 512
}

TEST_F(EventLogAgent, EraseNeedsTheGuardValueAndReportsAFailedClear)
{
    Sel s = record(0x01, 0x30, 0x01, 0, 0, 1700000000);
    ASSERT_EQ(QXEL_WriteEvent(&s, nullptr), 0);
    for (int wrong : {0, 1, -1, ERASE_LOG_GUARD + 1}) {
        EXPECT_EQ(set(MIB + ".5.4.0", wrong), SNMP_ERR_WRONG_VALUE) << wrong;
        // Starts at -1 so that a call which leaves it untouched cannot pass for a count.
        int count = -1;
        ASSERT_EQ(QXEL_GetNumberOfEvents(&count), 0);
        EXPECT_EQ(count, 1);
    }

    // With the right guard the request gets past the value check, so the simulated write failure
    // shows up as a commit error and not as a wrong value.
    ASSERT_EQ(qxevtsim::setFailure(qxevtsim::FAIL_WRITE), 0);
    EXPECT_EQ(set(MIB + ".5.4.0", ERASE_LOG_GUARD), SNMP_ERR_COMMIT_FAILED);
    ASSERT_EQ(qxevtsim::setFailure(qxevtsim::FAIL_NONE), 0);

    EXPECT_EQ(set(MIB + ".5.4.0", ERASE_LOG_GUARD), "");
    int count = -1;
    ASSERT_EQ(QXEL_GetNumberOfEvents(&count), 0);
    EXPECT_EQ(count, 0);
    // The erase time is binary: hex, whatever bytes it holds.
    std::string erased = get(MIB + ".5.2.0");
    // The erase time differs from run to run, so only its length of four bytes and the fact that
    // it is no longer zero are checked.
    EXPECT_EQ(erased.size(), std::string("hex: 00 00 00 00").size());
    EXPECT_NE(erased, "hex: 00 00 00 00");
}

TEST_F(EventLogAgent, AHungCollectorCostsOneTimeOutPerRun)
{
    for (int i = 0; i < 3; ++i) {
        Sel s = record(0x01, 0x30, 0x01, 0, 0, 1700000000);
        ASSERT_EQ(QXEL_WriteEvent(&s, nullptr), 0);
    }
    // Bound, but nobody reads.
    ASSERT_TRUE(service.Create(qxPath(EVC_SOCKET_PATH).c_str()));
    g_oClient.SetTimeout(300);

    auto start = std::chrono::steady_clock::now();
    // A walk of the table: every column is tried and skipped.
    std::string at = MIB + ".5.5";
    std::vector<std::string> answered;
    // Steps as a manager's walk does, each answer being the next question, until nothing follows.
    for (std::string n = next(at); n != "<none>"; n = next(n))
        answered.push_back(n);
    long long ms = msSince(start);
    // The lower bound shows that the agent did wait for the collector once, with some slack below
    // the 300 ms.
    EXPECT_GE(ms, 250);
    EXPECT_LT(ms, 2000);   // one time-out, not one per column (3300 ms)
    // Only the index column and the scalar after the table answer.
    const std::vector<std::string> expected = {MIB + ".5.5.1.1.1", MIB + ".5.5.1.1.2", MIB + ".5.5.1.1.3",
                                               MIB + ".5.6.0"};
    EXPECT_EQ(answered, expected);
    // The scalar still answers after the time-out; 3 of 512 slots is about 0.6 percent, which is
    // cut to 0.
    EXPECT_EQ(get(MIB + ".5.1.0"), "0");
}

TEST_F(EventLogAgent, AMissingCollectorFailsAtOnce)
{
    Sel s = record(0x01, 0x30, 0x01, 0, 0, 1700000000);
    ASSERT_EQ(QXEL_WriteEvent(&s, nullptr), 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(get(MIB + ".5.5.1.3.1"), "<none>");
    EXPECT_EQ(get(MIB + ".5.5.1.2.1"), "<none>");
    // Far below the 15 s time-out from SetUp, so a missing socket is not waited for.
    EXPECT_LT(msSince(start), 1000);
    EXPECT_EQ(get(MIB + ".5.6.0"), "1");
}

TEST_F(EventLogAgent, OnlyTheCollectorsRepliesCountAndTextsEndAtTheirLength)
{
    Sel s = record(0x01, 0x30, 0x01, 0, 0, 1700000000);
    ASSERT_EQ(QXEL_WriteEvent(&s, nullptr), 0);
    ASSERT_TRUE(service.Create(qxPath(EVC_SOCKET_PATH).c_str()));
    // Bounds the reads of the thread below, so that the join returns even if the agent sends
    // nothing.
    service.SetTimeout(5000);
    std::thread fake([this] {
        char buffer[8];
        struct sockaddr_un from;
        // Two datagrams are taken before any answer goes out. Their contents may be cut to the
        // small buffer, since only the sender's address is needed.
        for (int i = 0; i < 2; ++i) {
            int length = sizeof buffer;
            int fromLength = sizeof from;
            if (!service.Read(buffer, &length, reinterpret_cast<struct sockaddr*>(&from), &fromLength))
                return;
        }
        CEventLogSocket stranger;
        if (!stranger.Create(qxPath("/var/qxserver/stranger.socket").c_str()))
            return;
        // Sent first from another socket, so it is ahead in the client's queue; a client that
        // accepted any sender would return "forged".
        stranger.Write("forged", 7, reinterpret_cast<struct sockaddr*>(&from), sizeof from);
        std::string full(256, 'x');   // no NUL in it
        // The reply fills 256 bytes without a terminator, so the end of the text can come only
        // from the datagram's length.
        service.Write(full.data(), 256, reinterpret_cast<struct sockaddr*>(&from), sizeof from);
    });
    std::string value = get(MIB + ".5.5.1.3.1");
    fake.join();
    EXPECT_EQ(value, std::string(256, 'x'));
}

TEST_F(EventLogAgent, AStaleDatagramIsNeverTakenForTheAnswer)
{
    Sel s = record(0x01, 0x30, 0x01, 0, 0, 1700000000);
    ASSERT_EQ(QXEL_WriteEvent(&s, nullptr), 0);
    startCollector();
    // This first get also opens the client's socket, whose path the late reply needs as its
    // address.
    EXPECT_EQ(get(MIB + ".5.5.1.3.1").substr(0, 11), "Temperature");
    // A late reply of the collector's, queued before the next request.
    struct sockaddr_un to;
    memset(&to, 0, sizeof to);
    to.sun_family = AF_UNIX;
    std::string client = g_oClient.GetSocketPath();
    strncpy(to.sun_path, client.c_str(), sizeof to.sun_path - 1);
    // It comes from the collector's own socket, so checking the sender cannot weed it out; the
    // client has to drop what is queued before it asks again.
    ASSERT_TRUE(service.Write("stale", 6, reinterpret_cast<struct sockaddr*>(&to), sizeof to));
    EXPECT_EQ(get(MIB + ".5.5.1.4.1"), "1.3.6.1.4.1.47319.2.23.9.1001");
}

TEST_F(EventLogAgent, ThePrivateSocketGoesAway)
{
    Sel s = record(0x01, 0x30, 0x01, 0, 0, 1700000000);
    ASSERT_EQ(QXEL_WriteEvent(&s, nullptr), 0);
    startCollector();
    EXPECT_EQ(get(MIB + ".5.5.1.4.1"), "1.3.6.1.4.1.47319.2.23.9.1001");
    std::string path = g_oClient.GetSocketPath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.rfind(root.file(kClientSocketDir) + "/qxevtagt.", 0), 0u);
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    g_oClient.Close();
    EXPECT_TRUE(qxtest::dirEntries(root.file(kClientSocketDir), "qxevtagt.").empty());
}

TEST_F(EventLogAgent, ARootTooLongForASocketPathFailsCleanly)
{
    Sel s = record(0x01, 0x30, 0x01, 0, 0, 1700000000);
    ASSERT_EQ(QXEL_WriteEvent(&s, nullptr), 0);
    std::string longRoot = root.path() + "/" + std::string(100, 'r');
    qxtest::makeDirs(longRoot + "/tmp");
    qxtest::makeDirs(longRoot + "/var/qxserver");
    setenv("QX_ROOT", longRoot.c_str(), 1);
    bool gotValue = g_oClient.GetTrapId(0, nullptr, nullptr);
    char buffer[256];
    int length = sizeof buffer;
    bool ok = g_oClient.GetTrapId(0, buffer, &length);
    setenv("QX_ROOT", root.path().c_str(), 1);
    EXPECT_FALSE(gotValue);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(qxtest::dirEntries(longRoot + kClientSocketDir, "qxevtagt.").empty());
}

// A run that counted the rows before the log was cleared under it: each row
// it counted is skipped at once (no wait on the collector, which answers
// nothing for a row it cannot read), and the collector stays in use.
TEST_F(EventLogAgent, RowsClearedAfterTheCountAreSkippedWithoutAWait)
{
    for (int i = 0; i < 40; ++i) {
        Sel s = record(0x01, 0x30, 0x01, 0x00, 41, 1700000000);
        ASSERT_EQ(QXEL_WriteEvent(&s, nullptr), 0);
    }
    startCollector();
    ASSERT_EQ(next(MIB + ".5.5.1.1"), MIB + ".5.5.1.1.1");   // counts 40 rows
    ASSERT_EQ(QXEL_ClearEventLog(), 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(next(MIB + ".5.5.1.2"), MIB + ".5.6.0");
    EXPECT_LT(msSince(start), 1000);

    writeTwoRecords();
    resetEventLogAgent();
    EXPECT_EQ(get(MIB + ".5.5.1.3.2"), "Processor %1 thermal trip");
}

}   // namespace
