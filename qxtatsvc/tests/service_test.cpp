// The tattoo service's datagram handling, over real sockets of a fixture
// root, served from a thread of the test.
#include "service.h"

#include "fakeinventory.h"
#include "qxpaths.h"
#include "qxtest.h"
#include "rootpath.h"
#include "tattoo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Gives the value's four bytes in the machine's own order, so commands, arguments and integer
// replies compare byte for byte; 2 is 02 00 00 00 on a little-endian machine.
std::string int32Bytes(int32_t value)
{
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// Runs a real service on its own thread while the test plays two clients, a and b, each bound to
// its own path so that the service can tell them apart and answer each. CTattoo's state is static,
// so a test can also reach it directly.
class TattooService : public ::testing::Test {
protected:
    void SetUp() override
    {
        {
            std::lock_guard<std::mutex> lock(g_fakeInventoryLock);
            g_fakeInventory = FakeInventory();
            g_fakeInventory.adapters = {fakeAdapter(0, 6, "Bus A", "QX", "4.0")};
            g_fakeInventory.disks = {fakeDisk(0, 1, "B200", 2, "SER0", "QX-9100"),
                                     fakeDisk(0, 2, "B201", 3, "SERIAL-FILLS-20-BYTE", "QX-9100")};
        }
        // Fills the tables before the service thread starts, so the first request already finds
        // two disks.
        ASSERT_TRUE(CTattoo::SetDriveRefresh(0, true));
        ASSERT_TRUE(socket.Create(qxPath(kTattooSocket).c_str()));
        // The loop looks at running only between calls of ServeOnce, so this short timeout bounds
        // how long stopServer waits in join.
        socket.SetTimeout(20);
        server = std::thread([this] {
            CTattooService service(socket);
            while (running)
                service.ServeOnce();
        });
        address = qxtest::unixAddress(qxPath(kTattooSocket));
        ASSERT_TRUE(a.Create((root.path() + "/a.socket").c_str()));
        ASSERT_TRUE(b.Create((root.path() + "/b.socket").c_str()));
        a.SetTimeout(2000);
        // Tests that expect silence use b, and each such check lasts the whole timeout, so it is
        // shorter than a's.
        b.SetTimeout(300);
    }
    void TearDown() override
    {
        // The thread reads from socket, so it must end before socket is destroyed. Waiting for
        // idle then keeps a rebuild from running on into the next test's inventory.
        stopServer();
        socket.Destroy();
        ASSERT_TRUE(CTattoo::WaitRefreshIdle(10000));
    }

    // The log is read only once the serving thread has ended.
    void stopServer()
    {
        running = false;
        // A test may stop the server itself before TearDown does so again; the second call finds
        // nothing to join.
        if (server.joinable())
            server.join();
    }

    void send(CEventLogSocket& from, const std::string& data)
    {
        ASSERT_TRUE(from.Write(data.data(), static_cast<int>(data.size()),
                               reinterpret_cast<const struct sockaddr*>(&address), sizeof address));
    }
    // The next reply, or "<none>".
    static std::string reply(CEventLogSocket& to)
    {
        char buffer[4200];
        // Goes in as the buffer's capacity and comes back as the datagram's size, so zero bytes
        // within a reply are kept.
        int length = sizeof buffer;
        if (!to.Read(buffer, &length, nullptr, nullptr))
            return "<none>";
        return std::string(buffer, static_cast<size_t>(length));
    }
    // Command and argument travel as two datagrams from the same socket. A command without an
    // argument is sent with send alone, or its extra datagram would be taken for the next command.
    std::string request(CEventLogSocket& from, int32_t code, int32_t argument)
    {
        send(from, int32Bytes(code));
        send(from, int32Bytes(argument));
        return reply(from);
    }

    qxtest::FixtureRoot root;
    qxtest::LogCapture log;
    CEventLogSocket socket, a, b;
    struct sockaddr_un address;
    std::atomic<bool> running{true};
    std::thread server;
};

TEST_F(TattooService, RepliesByShape)
{
    // Texts arrive with their terminator, so "Bus A" is 6 bytes and the 20-character serial 21;
    // numbers take four bytes and the results of set commands one. Row order matters: disk 1 reads
    // as located because an earlier row marked it.
    const struct {
        int32_t code, argument;
        std::string reply;
    } cases[] = {
        {TAT_GET_ADAPTER_NAME, 0, std::string("Bus A", 6)},
        {TAT_GET_ADAPTER_NAME, 1, std::string(1, '\0')},   // no such adapter: the empty text
        {TAT_GET_DRIVE_SERIAL, 1, std::string("SERIAL-FILLS-20-BYTE", 21)},
        {TAT_GET_DRIVE_PRODUCT_REVISION, 1, std::string("IBM", 4)},
        {TAT_GET_DRIVE_TARGET_ID, 1, int32Bytes(2)},
        {TAT_GET_DRIVE_TARGET_ID, 9, int32Bytes(0)},
        {TAT_SET_DRIVE_WAS_LOCATED, 1, std::string(1, '\1')},
        {TAT_SET_DRIVE_WAS_LOCATED, 2, std::string(1, '\0')},
        {TAT_GET_DRIVE_WAS_LOCATED, 1, int32Bytes(1)},
        {TAT_GET_DRIVE_LETTERS, 1, int32Bytes(0)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(request(a, c.code, c.argument), c.reply) << c.code << " " << c.argument;
    send(a, int32Bytes(TAT_GET_DRIVE_COUNT));
    EXPECT_EQ(reply(a), int32Bytes(2));
}

// Another client's command between a command and its argument is that
// client's command, not the argument.
TEST_F(TattooService, ArgumentComesOnlyFromTheCommandsSender)
{
    send(a, int32Bytes(TAT_GET_DRIVE_SERIAL));
    send(b, int32Bytes(TAT_GET_DRIVE_COUNT));
    EXPECT_EQ(reply(b), int32Bytes(2));
    // The service still holds a's command after answering b, so this 0 is read as a disk index and
    // not as a command.
    send(a, int32Bytes(0));
    EXPECT_EQ(reply(a), std::string("SER0", 5));
}

TEST_F(TattooService, DatagramsOfTheWrongSizeAreDropped)
{
    send(b, std::string("\x07\x00\x00", 3));
    EXPECT_EQ(reply(b), "<none>");
    send(b, int32Bytes(TAT_GET_DRIVE_SERIAL));
    send(b, int32Bytes(0) + "xx");
    EXPECT_EQ(reply(b), "<none>");
    // The dropped argument ended its request: the next datagram is a command.
    send(b, int32Bytes(TAT_GET_ADAPTER_COUNT));
    EXPECT_EQ(reply(b), int32Bytes(1));
    send(b, int32Bytes(23));
    EXPECT_EQ(reply(b), "<none>");
    stopServer();
    EXPECT_TRUE(qxtest::LogCapture::has("Unknown command: 23"));
    EXPECT_TRUE(qxtest::LogCapture::has("Command datagram of 3 bytes dropped"));
}

TEST_F(TattooService, RefreshAnswersAtOnceAndReportsWhenDone)
{
    {
        std::lock_guard<std::mutex> lock(g_fakeInventoryLock);
        // Set before the request, so the rebuild it starts cannot finish before the status is
        // read.
        g_fakeInventory.hold = true;
    }
    EXPECT_EQ(request(a, TAT_SET_DRIVE_REFRESH, 42), std::string(1, '\1'));
    send(a, int32Bytes(TAT_GET_DRIVE_REFRESH_STATUS));
    EXPECT_EQ(reply(a), int32Bytes(STATUS_IN_PROGRESS));
    send(a, int32Bytes(TAT_GET_DRIVE_REFRESH));
    // Answers the argument of the latest refresh request, even while its rebuild is still running.
    EXPECT_EQ(reply(a), int32Bytes(42));
    {
        std::lock_guard<std::mutex> lock(g_fakeInventoryLock);
        g_fakeInventory.hold = false;
    }
    g_fakeInventoryGate.notify_all();
    ASSERT_TRUE(CTattoo::WaitRefreshIdle(10000));
    send(a, int32Bytes(TAT_GET_DRIVE_REFRESH_STATUS));
    EXPECT_EQ(reply(a), int32Bytes(0));
}

}   // namespace
