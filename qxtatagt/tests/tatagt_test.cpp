// The tattoo agent in-process, against the tattoo service's code serving on
// a thread of the test over a stand-in disk library.
#include "tatagt.h"

#include "agent.h"
#include "agenttable.h"
#include "fakeinventory.h"
#include "qxpaths.h"
#include "qxtest.h"
#include "rootpath.h"
#include "service.h"
#include "subtrees.h"
#include "tableprobe.h"
#include "tattoo.h"
#include "tattooclient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace {

const std::string MIB = QX_SUBTREE_QXTATAGT;

void setDisks(int n)
{
    std::lock_guard<std::mutex> lock(g_fakeInventoryLock);
    g_fakeInventory.disks.clear();
    for (int i = 0; i < n; ++i) {
        std::string serial = "SER" + std::to_string(i);
        g_fakeInventory.disks.push_back(fakeDisk(static_cast<uint32_t>(i % 2), static_cast<uint32_t>(i + 1), "B200",
                                                 i % 6, serial.c_str(), "QX-9100"));
    }
}

// The agent's code runs on the test's own thread and the service on the server thread, joined by a
// real socket under the fixture root. The two threads share the atomics running and datagrams, and
// the fake inventory under its lock. A test loads the table, sets its disks, then calls
// startService, in that order.
class TattooAgent : public ::testing::Test {
protected:
    void SetUp() override
    {
        {
            std::lock_guard<std::mutex> lock(g_fakeInventoryLock);
            g_fakeInventory = FakeInventory();
            g_fakeInventory.adapters = {fakeAdapter(0, 6, "Bus A", "QX", "4.0"),
                                        fakeAdapter(1, 1, "Bus B", "QX", "4.1")};
        }
        setDisks(3);
        resetTattooAgent();
        g_oClient.Close();
        // g_oClient is global, so the short timeout set by NoServiceNoValues would otherwise carry
        // over into the next test.
        g_oClient.SetTimeout(15000);
    }

    void TearDown() override
    {
        stopService();
        g_oClient.Close();
        // A refresh begun by a set may still be running; it must end before the next SetUp
        // replaces the inventory.
        ASSERT_TRUE(CTattoo::WaitRefreshIdle(10000));
    }

    void startService()
    {
        // The service's disk list is rebuilt here, which is why the tests call setDisks before
        // startService and not after it.
        ASSERT_TRUE(CTattoo::SetDriveRefresh(0, true));
        // Created before the thread starts, so a request sent right after startService returns
        // waits in the socket even if the loop has not begun.
        ASSERT_TRUE(socket.Create(qxPath(kTattooSocket).c_str()));
        // Read has to give up now and then, or the loop would not notice that running turned false
        // and the join in stopService would hang.
        socket.SetTimeout(20);
        // Set before the thread exists; otherwise the loop could see false and end at once.
        running = true;
        // The loop of ServeOnce, counting the datagrams that reach the service.
        server = std::thread([this] {
            CTattooService service(socket);
            while (running) {
                unsigned char buffer[8];
                // Both lengths are set afresh in each pass, because Read receives pointers to them
                // and may leave the last datagram's sizes there.
                int length = sizeof buffer;
                struct sockaddr_un from;
                memset(&from, 0, sizeof from);
                int fromLength = sizeof from;
                if (!socket.Read(buffer, &length, reinterpret_cast<struct sockaddr*>(&from), &fromLength))
                    continue;
                // Counted before Handle replies, so that once the client has its answer the
                // counter already includes the datagrams that asked for it.
                ++datagrams;
                service.Handle(buffer, length, from, fromLength);
            }
        });
    }

    void stopService()
    {
        // The flag goes first, then the join, and the socket last, because the thread reads from
        // it until it ends. The joinable test allows a call when no service was started, or a
        // second one from TearDown.
        running = false;
        if (server.joinable())
            server.join();
        socket.Destroy();
    }

    // One request as one run of the agent: nothing asked before counts.
    static void newRun() { resetTattooAgent(); }

    std::string get(const std::string& oid)
    {
        newRun();
        return qxtest::tableGet(oid);
    }

    std::string next(const std::string& oid, std::string* value = nullptr)
    {
        newRun();
        return qxtest::tableNext(oid, value);
    }

    // One agent run as snmpd starts it: a fresh start, the hook before the
    // lookup when `prepared`, the lookup. "<oid>=<value>", or "<none>".
    std::string run(const char* command, const std::string& oid, bool prepared)
    {
        newRun();
        return qxtest::tableRequest(command, oid, prepared ? prepareRequest : nullptr);
    }

    // Gives an empty string when the set is accepted, otherwise the error's text, such as
    // SNMP_ERR_WRONG_VALUE.
    std::string set(const std::string& oid, int v)
    {
        newRun();
        return qxtest::tableSet(oid, v);
    }

    qxtest::FixtureRoot root;
    CEventLogSocket socket;
    std::atomic<bool> running{false};
    std::atomic<int> datagrams{0};
    std::thread server;
};

TEST_F(TattooAgent, TablePassesTheChecksOfEveryAgentTable)
{
    ASSERT_TRUE(qxtest::loadAgentTable(loadObjects));
    startService();
    // The hook stands in for prepareRequest: it only forgets earlier answers, so the table is
    // checked with no cell asked ahead of the lookup.
    qxtest::expectAgentTable(QX_SUBTREE_QXTATAGT, loadObjects, [](const AgentRequest&) {
        resetTattooAgent();
        return true;
    });
}

TEST_F(TattooAgent, DriveTableComesColumnByColumn)
{
    ASSERT_TRUE(qxtest::loadAgentTable(loadObjects));
    setDisks(2);
    startService();
    // Rows count from 1, so row 0 is no instance but sorts just before the first cell.
    std::string at = MIB + ".3.2.1.1.0";
    std::vector<std::string> seen;
    // The cap lies above the 25 steps expected, so a walk that never leaves the table fails on the
    // size check instead of looping forever.
    for (int i = 0; i < 30; ++i) {
        at = next(at);
        seen.push_back(at);
        if (at.compare(0, MIB.size() + 6, MIB + ".3.2.1") != 0)
            break;
    }
    // Twelve columns of two disks make 24 cells, and the step that leaves the table is the 25th.
    ASSERT_EQ(seen.size(), 25u);
    EXPECT_EQ(seen[0], MIB + ".3.2.1.1.1");
    EXPECT_EQ(seen[1], MIB + ".3.2.1.1.2");
    EXPECT_EQ(seen[2], MIB + ".3.2.1.2.1");
    EXPECT_EQ(seen[23], MIB + ".3.2.1.12.2");
    EXPECT_EQ(seen[24], MIB + ".4.1.0");

    EXPECT_EQ(get(MIB + ".3.2.1.1.2"), "2");
    EXPECT_EQ(get(MIB + ".2.2.1.1.2"), "2");
    EXPECT_EQ(get(MIB + ".2.2.1.3.2"), "Bus B");
    EXPECT_EQ(get(MIB + ".3.2.1.4.2"), "2");
    EXPECT_EQ(get(MIB + ".3.2.1.8.1"), "SER0");
    EXPECT_EQ(get(MIB + ".3.2.1.6.2"), "Quantum");
    EXPECT_EQ(get(MIB + ".3.2.1.8.3"), "<none>");
    EXPECT_EQ(get(MIB + ".3.2.1.8.0"), "<none>");
}

// Requests of every length around the drive table: the instance found is
// always a whole 15-arc drive identifier, never the request's own arcs.
TEST_F(TattooAgent, GetNextFromAnyRequestAnswersAWholeInstance)
{
    ASSERT_TRUE(qxtest::loadAgentTable(loadObjects));
    startService();
    const struct {
        const char* request;
        const char* answer;
    } cases[] = {
        {".2.2.1.6.2", ".3.1.0"},       {".2.2.1.6.2.7.7.7.7", ".3.1.0"}, {".3.1.0", ".3.2.1.1.1"},
        {".3.1.0.5.5.5", ".3.2.1.1.1"}, {".3.2", ".3.2.1.1.1"},           {".3.2.1.3", ".3.2.1.3.1"},
        {".3.2.1.3.1.7", ".3.2.1.3.2"}, {".3.2.1.3.3.7.7", ".3.2.1.4.1"}, {".3.2.1.3.4294967295", ".3.2.1.4.1"},
        {".3.2.1.12.3", ".4.1.0"},      {".3.2.1.13", ".4.1.0"},          {".3.2.1.4294967295.1", ".4.1.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(next(MIB + c.request), MIB + c.answer) << c.request;
}

TEST_F(TattooAgent, NoDisksSkipsTheDriveTable)
{
    ASSERT_TRUE(qxtest::loadAgentTable(loadObjects));
    setDisks(0);
    startService();
    EXPECT_EQ(get(MIB + ".3.1.0"), "0");
    // With a count of 0 the table has no instance, so the walk goes straight from the count to the
    // next group.
    EXPECT_EQ(next(MIB + ".3.1.0"), MIB + ".4.1.0");
}

// A cell of the drive table is asked for with the disk count before the
// lookup; every answer must be the one the lookup finds without that.
TEST_F(TattooAgent, CellsAskedBeforeTheLookupAnswerAsTheLookupDoes)
{
    ASSERT_TRUE(qxtest::loadAgentTable(loadObjects));
    {
        // A fourth disk without a serial number: its cell is an empty text.
        std::lock_guard<std::mutex> lock(g_fakeInventoryLock);
        g_fakeInventory.disks.push_back(fakeDisk(1, 9, "C300", 7, "", "QX-9200"));
    }
    startService();
    ASSERT_EQ(set(MIB + ".3.2.1.12.1", 2), "");
    const std::string T = MIB + ".3.2.1";
    const struct {
        const char* command;
        std::string oid;
    } cases[] = {
        {"-g", T + ".8.1"},
        {"-g", T + ".8.4"},
        {"-g", T + ".8.5"},
        {"-g", T + ".8.0"},
        {"-g", T + ".8.4294967295"},
        {"-g", T + ".8.1.1"},
        {"-g", T + ".8"},
        {"-g", T + ".6.4"},
        {"-g", T + ".2.2"},
        {"-g", T + ".12.3"},
        {"-g", T + ".12.5"},
        {"-g", T + ".1.2"},
        {"-g", T + ".13.1"},
        {"-n", T + ".8"},
        {"-n", T + ".8.0"},
        {"-n", T + ".8.2"},
        {"-n", T + ".8.3"},
        {"-n", T + ".8.4"},
        {"-n", T + ".8.3.9"},
        {"-n", T + ".5.1"},
        {"-n", T + ".12.2"},
        {"-n", T + ".12.4"},
        {"-n", T + ".11.4"},
        {"-n", T + ".9.2147483647"},
        {"-n", T + ".9.4294967295"},
        {"-n", T},
        {"-n", MIB + ".3.1.0"},
        {"-n", T + ".1.4"},
        {"-s", T + ".8.1"},
    };
    for (const auto& c : cases) {
        std::string plain = run(c.command, c.oid, false);
        EXPECT_EQ(run(c.command, c.oid, true), plain) << c.command << " " << c.oid;
    }
    // The answers themselves, for a few of them.
    EXPECT_EQ(run("-g", T + ".8.3", true), T + ".8.3=SER2");
    EXPECT_EQ(run("-g", T + ".8.4", true), T + ".8.4=");
    EXPECT_EQ(run("-n", T + ".8.3", true), T + ".8.4=");
    EXPECT_EQ(run("-n", T + ".8.4", true), T + ".9.1=QX-9100");
    EXPECT_EQ(run("-g", T + ".6.4", true), T + ".6.4=Offline");
    EXPECT_EQ(run("-n", T + ".12.2", true), T + ".12.3=1");
    EXPECT_EQ(run("-g", T + ".8.5", true), "<none>");
}

// A walk costs the same datagrams per object whatever the number of disks,
// with the cells asked before the lookup or by it.
TEST_F(TattooAgent, WalkCostsTheSameDatagramsPerObjectForFewAndManyDisks)
{
    ASSERT_TRUE(qxtest::loadAgentTable(loadObjects));
    // The largest number of datagrams a single request took, by prepared (0 or 1) and by index
    // into sizes.
    int most[2][2] = {{0, 0}, {0, 0}};
    const int sizes[2] = {3, 30};
    for (int s = 0; s < 2; ++s) {
        setDisks(sizes[s]);
        startService();
        for (int prepared = 0; prepared < 2; ++prepared) {
            std::string at = MIB;
            int objectsWalked = 0;
            for (;;) {
                int before = datagrams.load();
                std::string answer = run("-n", at, prepared == 1);
                at = answer.substr(0, answer.find('='));
                if (at.compare(0, MIB.size(), MIB) != 0)
                    break;
                ++objectsWalked;
                most[prepared][s] = std::max(most[prepared][s], datagrams.load() - before);
            }
            // The drive table alone gives 12 cells a disk, 36 or 360, and the other objects push
            // the total above that. A walk that ended early would make the equal costs below
            // meaningless.
            EXPECT_GT(objectsWalked, 12 * sizes[s]);
        }
        stopService();
        g_oClient.Close();
    }
    EXPECT_EQ(most[0][0], most[0][1]);
    EXPECT_EQ(most[1][0], most[1][1]);
    // The count and one request with its argument.
    EXPECT_LE(most[0][1], 3);
}

TEST_F(TattooAgent, LocatedMarkAndRefresh)
{
    ASSERT_TRUE(qxtest::loadAgentTable(loadObjects));
    startService();
    // The value names the disk, whatever row the set names.
    EXPECT_EQ(set(MIB + ".3.2.1.12.1", 1), "");
    EXPECT_EQ(get(MIB + ".3.2.1.12.2"), "1");
    EXPECT_EQ(get(MIB + ".3.2.1.12.1"), "0");
    // Three disks are numbered 0 to 2, so 3 names none.
    EXPECT_EQ(set(MIB + ".3.2.1.12.1", 3), SNMP_ERR_WRONG_VALUE);
    EXPECT_EQ(set(MIB + ".3.2.1.4.1", 9), SNMP_ERR_NOT_WRITABLE);

    EXPECT_EQ(set(MIB + ".4.1.0", 77), "");
    // The set is answered without waiting for the rebuild, so the status and the cleared mark are
    // read only once it is over.
    ASSERT_TRUE(CTattoo::WaitRefreshIdle(10000));
    EXPECT_EQ(get(MIB + ".4.1.0"), "77");
    EXPECT_EQ(get(MIB + ".4.2.0"), "0");
    EXPECT_EQ(get(MIB + ".3.2.1.12.2"), "0");
}

TEST_F(TattooAgent, NoServiceNoValues)
{
    ASSERT_TRUE(qxtest::loadAgentTable(loadObjects));
    g_oClient.SetTimeout(100);
    EXPECT_EQ(get(MIB + ".2.1.0"), "0");
    EXPECT_EQ(get(MIB + ".2.2.1.3.1"), "<none>");
    EXPECT_EQ(set(MIB + ".4.1.0", 1), SNMP_ERR_COMMIT_FAILED);
}

}   // namespace
