// The cage agent in-process, against the cage service's code serving on a
// thread of the test over a stand-in disk library.
#include "cagagt.h"

#include "agent.h"
#include "agenttable.h"
#include "cageclient.h"
#include "fakehdd.h"
#include "httpserver.h"
#include "qxpaths.h"
#include "qxtest.h"
#include "rootpath.h"
#include "service.h"
#include "subtrees.h"
#include "tableprobe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace {

// Single objects are this root plus a number and .0; a drive cell is .15.1, then the column, then
// the row, which counts from 1.
const std::string MIB = QX_SUBTREE_QXCAGAGT;

// Runs the agent's table on the test thread and the cage service on a second thread, joined by the
// real socket under a fixture root. A test sets up the fake library first and then calls
// startService, because the service reads the cages as it starts.
class CageAgent : public ::testing::Test {
protected:
    // The object table is loaded once for the suite; what an individual test changes is put back
    // in SetUp.
    static void SetUpTestSuite() { ASSERT_TRUE(qxtest::loadAgentTable(loadObjects)); }

    void SetUp() override
    {
        g_fakeHdd = FakeHdd();
        // Five bays in two cages, numbered through as rows 1 to 5: row 4 is the first bay of the
        // second cage, with address 0x20 and SCSI ID 4.
        g_fakeHdd.cages = {fakeCage(0x10, {0, 1, 2}), fakeCage(0x20, {4, 5})};
        // The agent keeps what it has asked during a run, so without this a test could see the
        // drives of the one before it.
        resetCageAgent();
        g_oClient.Close();
        // The client is global and one test shortens its timeout, so the long one is set again
        // here.
        g_oClient.SetTimeout(15000);
    }

    void TearDown() override
    {
        // The service thread works on members of this fixture and has to be joined before they are
        // destroyed. This also runs for tests that never started the service, hence the joinable
        // check in stopService.
        stopService();
        g_oClient.Close();
    }

    // counting: the service's datagrams are counted in `datagrams` as they
    // come in.
    void startService(bool counting = false)
    {
        cages.reset(new CCages);
        firmware.reset(new CFirmware);
        ASSERT_TRUE(socket.Create(qxPath(kCageSocket).c_str()));
        // A short wait, so that the loop below looks at the running flag often and the join in
        // stopService does not hang on an idle socket.
        socket.SetTimeout(20);
        service.reset(new CCageService(socket, *cages, download, *firmware));
        // Done before the thread exists, so the first request already finds the cages and drives
        // loaded.
        service->RefreshData();
        running = true;
        server = std::thread([this, counting] {
            while (running) {
                if (!counting) {
                    service->ServeOnce();
                    continue;
                }
                // Reads and handles the datagram in two steps, in place of ServeOnce, to have a
                // point between them where it can be counted.
                unsigned char buffer[CAGE_TEXT_MAX + 1];
                int length = sizeof buffer;
                struct sockaddr_un from;
                int fromLength = sizeof from;
                if (socket.Read(buffer, &length, reinterpret_cast<struct sockaddr*>(&from), &fromLength)) {
                    // Counted before the service replies, so once the agent has its answer the
                    // count already includes that request.
                    ++datagrams;
                    service->Handle(buffer, length, from, fromLength);
                }
            }
        });
    }

    // One agent run as snmpd starts it: a fresh start, the hook before the
    // lookup, the lookup. "<oid>=<value>", or "<none>".
    std::string run(const char* command, const std::string& oid, bool prepared)
    {
        // Stands for the new process snmpd would start: answers kept from an earlier run would
        // hide requests that a real run has to make.
        resetCageAgent();
        return qxtest::tableRequest(command, oid, prepared ? prepareRequest : nullptr);
    }

    void stopService()
    {
        // The flag has to fall before the join, or the loop would not end, and the socket is
        // destroyed only after the thread has stopped reading it. The download is ended last, once
        // no request can start another.
        running = false;
        if (server.joinable())
            server.join();
        socket.Destroy();
        CDownload::StopDownload();
        CDownload::WaitIdle(10000);
    }

    static bool prepareNone(const AgentRequest&) { return true; }

    static std::string lastCall()
    {
        // The service thread calls into the fake library while the test reads its records, so both
        // sides go through this lock.
        std::lock_guard<std::mutex> lock(g_fakeHddLock);
        return g_fakeHdd.calls.empty() ? std::string() : g_fakeHdd.calls.back();
    }
    static size_t callCount()
    {
        std::lock_guard<std::mutex> lock(g_fakeHddLock);
        return g_fakeHdd.calls.size();
    }
    static std::string image()
    {
        std::lock_guard<std::mutex> lock(g_fakeHddLock);
        return g_fakeHdd.image;
    }

    std::string get(const std::string& oid) { return qxtest::tableGetHex(oid); }
    std::string next(const std::string& oid, std::string* value = nullptr) { return qxtest::tableNext(oid, value); }
    std::string set(const std::string& oid, int v) { return qxtest::tableSet(oid, v); }
    std::string setText(const std::string& oid, const std::string& text) { return qxtest::tableSetText(oid, text); }

    qxtest::FixtureRoot root;
    CEventLogSocket socket;
    std::unique_ptr<CCages> cages;
    CDownload download;
    std::unique_ptr<CFirmware> firmware;
    std::unique_ptr<CCageService> service;
    // Atomic, like the counter below, because the test thread and the service thread both use it.
    std::atomic<bool> running{false};
    std::atomic<int> datagrams{0};
    std::thread server;
};

TEST_F(CageAgent, TablePassesTheChecksOfEveryAgentTable)
{
    startService();
    qxtest::expectAgentTable(QX_SUBTREE_QXCAGAGT, loadObjects, prepareRequest);
}

TEST_F(CageAgent, DriveTableCoversTheBaysOfEveryCage)
{
    startService();
    EXPECT_EQ(get(MIB + ".5.0"), "2");
    EXPECT_EQ(get(MIB + ".14.0"), "5");
    EXPECT_EQ(get(MIB + ".6.0"), "72");
    // With at least one drive, the object after the drive count is column 1 of row 1.
    EXPECT_EQ(next(MIB + ".14.0"), MIB + ".15.1.1.1");
    std::string value;
    EXPECT_EQ(next(MIB + ".15.1.1.3", &value), MIB + ".15.1.1.4");
    // The index column counts from 0 while rows count from 1, so row 4 holds 3.
    EXPECT_EQ(value, "3");
    EXPECT_EQ(get(MIB + ".15.1.2.4"), std::to_string(0x20));
    EXPECT_EQ(get(MIB + ".15.1.3.5"), "5");
    EXPECT_EQ(get(MIB + ".15.1.3.6"), "<none>");
    // A walk goes down a whole column before it turns to the next: after row 5 of column 1 comes
    // row 1 of column 2.
    EXPECT_EQ(next(MIB + ".15.1.1.5"), MIB + ".15.1.2.1");
    // The 40 characters are the four of "hex:" and three for each of the first 12 bytes.
    EXPECT_EQ(next(MIB + ".15.1.6.5"), MIB + ".16.0");
    // The records as the service keeps them, little-endian.
    EXPECT_EQ(get(MIB + ".7.0").substr(0, 40), "hex: 10 00 03 00 00 01 00 00 01 00 00 00");
}

// A cell of the drive table is asked for with the drive count before the
// lookup; every answer must be the one the lookup finds without that.
TEST_F(CageAgent, CellsAskedBeforeTheLookupAnswerAsTheLookupDoes)
{
    startService();
    ASSERT_EQ(set(MIB + ".15.1.4.2", 1), "");
    struct Case {
        const char* command;
        std::string oid;
    };
    const std::string T = MIB + ".15.1";
    const Case cases[] = {
        {"-g", T + ".3.1"},
        {"-g", T + ".3.5"},
        {"-g", T + ".3.6"},
        {"-g", T + ".3.0"},
        {"-g", T + ".2.4"},
        {"-g", T + ".4.2"},
        {"-g", T + ".5.3"},
        {"-g", T + ".6.5"},
        {"-g", T + ".3.4294967295"},
        {"-g", T + ".3.2.1"},
        {"-g", T + ".3"},
        {"-n", T + ".3"},
        {"-n", T + ".3.0"},
        {"-n", T + ".3.2"},
        {"-n", T + ".3.4"},
        {"-n", T + ".3.5"},
        {"-n", T + ".3.2.7"},
        {"-n", T + ".4.1"},
        {"-n", T + ".6.5"},
        {"-n", T + ".1.5"},
        {"-n", T + ".7"},
        {"-n", T + ".3.2147483647"},
        {"-n", T + ".3.4294967295"},
        {"-n", T},
        {"-n", MIB + ".14.0"},
        {"-s", T + ".3.1"},
    };
    for (const Case& c : cases) {
        std::string plain = run(c.command, c.oid, false);
        EXPECT_EQ(run(c.command, c.oid, true), plain) << c.command << " " << c.oid;
    }
    // The answers themselves, for a few of them.
    EXPECT_EQ(run("-n", T + ".3.3", true), T + ".3.4=4");
    EXPECT_EQ(run("-g", T + ".2.4", true), T + ".2.4=32");
    EXPECT_EQ(run("-n", T + ".4.1", true), T + ".4.2=1");
    EXPECT_EQ(run("-n", T + ".3.5", true), T + ".4.1=0");
}

// snmpd starts the agent once per object of a walk: each run's datagrams to
// the service must not grow with the number of drives.
TEST_F(CageAgent, AWalkCostsTheSameDatagramsPerObjectForAnyNumberOfDrives)
{
    // Walks the subtree with one agent run per object and returns the highest number of datagrams
    // a single run cost. The run that leaves the subtree is measured too, but not counted as an
    // object.
    auto walk = [this](int* objectsWalked) {
        int most = 0;
        std::string oid = MIB;
        *objectsWalked = 0;
        for (;;) {
            int before = datagrams;
            std::string answer = run("-n", oid, true);
            most = std::max(most, datagrams - before);
            if (answer.rfind(MIB + ".", 0) != 0)
                break;
            oid = answer.substr(0, answer.find("="));
            ++*objectsWalked;
        }
        return most;
    };
    startService(true);
    int small = 0;
    int smallMost = walk(&small);
    stopService();

    // The service thread has been joined by now, so the fake library is changed without its lock.
    g_fakeHdd.cages.clear();
    // Three cages at 16, 32 and 48 with eight bays each make 24 drives, against five in the first
    // walk.
    for (uint16_t cage = 1; cage <= 3; ++cage)
        g_fakeHdd.cages.push_back(fakeCage(static_cast<uint16_t>(cage << 4), {0, 1, 2, 3, 4, 5, 6, 8}));
    startService(true);
    int large = 0;
    int largeMost = walk(&large);

    // 19 more drives, six columns each.
    EXPECT_EQ(large, small + 6 * 19) << "the walk did not cover the larger table";
    // Without this, a counter that never moved would let the comparison below pass as 0 against 0.
    EXPECT_GT(smallMost, 0);
    EXPECT_EQ(largeMost, smallMost);
    RecordProperty("datagramsPerObject", largeMost);
}

// The record size and the records come in two requests; a table rebuilt in
// between must never show more bytes than both answers agree on.
TEST_F(CageAgent, CageRecordsAreCutToTheSmallerOfTheTwoAnswers)
{
    struct Case {
        int32_t size;   // the answer to the size request
        int records;    // bytes in the answer to the records request
        int shown;
    };
    const Case cases[] = {{72, 36, 36}, {36, 72, 36}, {72, 72, 72}, {0, 36, 0}, {72, 0, 0}};
    ASSERT_TRUE(socket.Create(qxPath(kCageSocket).c_str()));
    socket.SetTimeout(20);
    for (const Case& c : cases) {
        std::atomic<bool> serving{true};
        std::thread fake([&] {
            while (serving) {
                int32_t code = 0;
                int length = sizeof code;
                struct sockaddr_un from;
                int fromLength = sizeof from;
                if (!socket.Read(&code, &length, reinterpret_cast<struct sockaddr*>(&from), &fromLength))
                    continue;
                const struct sockaddr* to = reinterpret_cast<const struct sockaddr*>(&from);
                if (code == CAGE_GET_CAGE_INFO_SIZE) {
                    socket.Write(&c.size, sizeof c.size, to, fromLength);
                } else if (code == CAGE_GET_CAGE_INFO) {
                    std::string bytes(static_cast<size_t>(c.records), '\x5a');
                    socket.Write(bytes.data(), c.records, to, fromLength);
                }
            }
        });
        std::string shown = get(MIB + ".7.0");
        serving = false;
        fake.join();
        std::string expected = "hex:";
        for (int i = 0; i < c.shown; ++i)
            expected += " 5A";
        EXPECT_EQ(shown, expected) << c.size << " " << c.records;
    }
}

TEST_F(CageAgent, NoCagesNoDrives)
{
    // Has to come before the start, when the service reads the cages.
    g_fakeHdd.cages.clear();
    startService();
    EXPECT_EQ(get(MIB + ".5.0"), "0");
    EXPECT_EQ(get(MIB + ".14.0"), "0");
    EXPECT_EQ(get(MIB + ".7.0"), "hex:");
    // An empty drive table is stepped over, from the drive count straight to the object after the
    // table.
    EXPECT_EQ(next(MIB + ".14.0"), MIB + ".16.0");
}

TEST_F(CageAgent, LightSetsReachTheLibraryOnlyWithLevelsZeroOrOne)
{
    startService();
    EXPECT_EQ(set(MIB + ".15.1.4.4", 1), "");
    // The 32 is the address of the second cage, 0x20, and the last number is the level.
    EXPECT_EQ(lastCall(), "led 4 32 1");
    EXPECT_EQ(get(MIB + ".15.1.4.4"), "1");
    size_t before = callCount();
    EXPECT_EQ(set(MIB + ".15.1.4.4", 2), SNMP_ERR_WRONG_VALUE);
    EXPECT_EQ(set(MIB + ".15.1.4.4", -1), SNMP_ERR_WRONG_VALUE);
    EXPECT_EQ(callCount(), before) << "a level other than 0 or 1 reached the library";
    {
        std::lock_guard<std::mutex> lock(g_fakeHddLock);
        // From here on the library fails light sets. The level read back must stay 1, and the set
        // status column must carry the library's error.
        g_fakeHdd.ledResult = ERR_CAGE_NOT_FOUND;
    }
    EXPECT_EQ(set(MIB + ".15.1.4.4", 0), SNMP_ERR_COMMIT_FAILED);
    EXPECT_EQ(get(MIB + ".15.1.4.4"), "1");
    EXPECT_EQ(get(MIB + ".15.1.5.4"), std::to_string(ERR_CAGE_NOT_FOUND));
}

TEST_F(CageAgent, RefusedUrlAnswersWrongValue)
{
    startService();
    qxtest::HttpServer http;
    // No server needed: the URL is refused before any transfer.
    EXPECT_EQ(set(MIB + ".19.0", CFirmware::KEY + 1), SNMP_ERR_WRONG_VALUE);
    EXPECT_EQ(get(MIB + ".18.0"), "1");
    EXPECT_EQ(set(MIB + ".19.0", CFirmware::KEY), SNMP_ERR_COMMIT_FAILED);
    EXPECT_EQ(get(MIB + ".18.0"), "2");

    EXPECT_EQ(setText(MIB + ".24.0", std::string(600, 'p')), SNMP_ERR_WRONG_VALUE);
    EXPECT_EQ(setText(MIB + ".24.0", "http://proxy.example:3128"), "");
    EXPECT_EQ(get(MIB + ".24.0"), "http://proxy.example:3128");
}

TEST_F(CageAgent, UrlSetWhileAnUpdateRunsIsRefused)
{
    qxtest::HttpServer http;
    ASSERT_TRUE(http.start());
    http.serve("/fw.bin", "image bytes");
    startService();
    EXPECT_EQ(setText(MIB + ".21.0", http.url("/fw.bin")), "");
    // The set returns while the transfer may still run, and the update below needs the finished
    // image.
    ASSERT_TRUE(CDownload::WaitIdle(10000));
    EXPECT_EQ(get(MIB + ".22.0"), "2");
    // The update stays in progress after this set, because the fake library reports its end only
    // when the test calls the callback further down. That is what makes the next URL set a refused
    // one.
    EXPECT_EQ(set(MIB + ".19.0", CFirmware::KEY), "");
    EXPECT_EQ(image(), "image bytes");

    EXPECT_EQ(setText(MIB + ".21.0", http.url("/other.bin")), SNMP_ERR_WRONG_VALUE);
    EXPECT_EQ(get(MIB + ".21.0"), http.url("/fw.bin"));
    // Plays the library's report that the update has ended; result 0 brings the status to 0.
    g_fakeHdd.firmwareCallback(0);
    EXPECT_EQ(get(MIB + ".18.0"), "0");
}

TEST_F(CageAgent, WithoutTheServiceIntegersAnswerZeroAndSetsFail)
{
    // No service is started here, so requests run into the timeout; the usual one would make the
    // test slow.
    g_oClient.SetTimeout(100);
    EXPECT_EQ(get(MIB + ".5.0"), "0");
    EXPECT_EQ(get(MIB + ".21.0"), "<none>");
    EXPECT_EQ(set(MIB + ".9.0", 1), SNMP_ERR_COMMIT_FAILED);
    // With a drive count of 0 there is no row 1 to set, so this ends before any commit could fail.
    EXPECT_EQ(set(MIB + ".15.1.4.1", 1), "<none>") << "a drive row without a service";
}

}   // namespace
