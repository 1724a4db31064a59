// The collector protocol against clients speaking raw datagrams.
#include "collector.h"

#include "counting.h"
#include "evctest.h"
#include "rootpath.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <syslog.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using evctest::record;

// A client of its own making: plain socket calls, nothing of the suite.
class RawClient {
public:
    // Binding gives the client an address the service can reply to. A file left at the path would
    // make bind() fail, so it is unlinked first, and the outcome goes into bound because a
    // constructor cannot use the ASSERT macros.
    explicit RawClient(const std::string& path) : path(path)
    {
        fd = socket(AF_UNIX, SOCK_DGRAM, 0);
        struct sockaddr_un a = address(path);
        unlink(path.c_str());
        bound = bind(fd, reinterpret_cast<struct sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawClient()
    {
        close(fd);
        unlink(path.c_str());
    }
    static struct sockaddr_un address(const std::string& p)
    {
        struct sockaddr_un a;
        memset(&a, 0, sizeof a);
        a.sun_family = AF_UNIX;
        strncpy(a.sun_path, p.c_str(), sizeof a.sun_path - 1);
        return a;
    }
    void send(const std::string& bytes)
    {
        struct sockaddr_un to = address(qxPath(EVC_SOCKET_PATH));
        ASSERT_EQ(sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<struct sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(bytes.size()));
    }
    void send(int32_t v) { send(std::string(reinterpret_cast<const char*>(&v), 4)); }
    // The next reply, or "<none>" when nothing is queued.
    std::string reply()
    {
        struct pollfd p = {fd, POLLIN, 0};
        // A time-out of 0 is enough because serve() runs the collector in this same thread, so a
        // reply is already queued when the test asks for it.
        if (poll(&p, 1, 0) != 1)
            return "<none>";
        char buffer[4096];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        return n < 0 ? "<none>" : std::string(buffer, static_cast<size_t>(n));
    }
    int fd = -1;
    bool bound = false;
    std::string path;
};

std::string withNul(const std::string& s)
{
    return s + '\0';
}

class CollectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        evctest::utc();
        evctest::installSpec(root);
        // Rows 0, 1 and 2 differ in sensor, reading (40, 41, 42) and second, so a sensor, reading
        // or date reply shows which row it was made from.
        for (int i = 0; i < 3; ++i) {
            Sel s = record(0x01, static_cast<uint8_t>(0x30 + i), 0x01, 0x00, static_cast<uint8_t>(40 + i), 50,
                           1700000000 + i);
            ASSERT_EQ(QXEL_WriteEvent(&s, nullptr), 0);
        }
        ASSERT_TRUE(socket.Create(qxPath(EVC_SOCKET_PATH).c_str()));
        socket.SetTimeout(200);
        evccount::reset();
    }

    // Each ServeOnce() takes one queued datagram, so the argument has to match the number sent
    // since the last call.
    void serve(int datagrams)
    {
        for (int i = 0; i < datagrams; ++i)
            collector.ServeOnce();
    }

    std::string client(const char* name) { return root.file(std::string("/tmp/") + name); }

    qxtest::FixtureRoot root;
    qxtest::LogCapture logs;
    CEventLogSocket socket;
    CEventLogCache cache;
    // Declared last because it is built from socket and cache, and members are initialised in
    // order of declaration.
    CEventCollector collector{socket, cache};
};

TEST_F(CollectorTest, RepliesOfEveryCode)
{
    RawClient c(client("c"));
    ASSERT_TRUE(c.bound);
    c.send(1);
    serve(1);
    int32_t three = 3;
    EXPECT_EQ(c.reply(), std::string(reinterpret_cast<const char*>(&three), 4));

    c.send(2);
    c.send(1);
    serve(2);
    // Years since 1900, month from 1, day, hour, minute, second: row 1 was stamped 1700000001,
    // which is 2023-11-14 22:13:21 UTC.
    const char date[6] = {123, 11, 14, 22, 13, 21};
    EXPECT_EQ(c.reply(), std::string(date, 6));

    // Codes 5 to 12 stand for varbinds 1 to 8. Row 1 has three, the sensor name, reading 41 and
    // threshold 50, so code 8 already gets the fallback text.
    const std::pair<int, std::string> texts[] = {
        {3, "Temperature %1 fell below its lower non-critical threshold: reading %2, threshold %3 degrees C"},
        {4, "1.3.6.1.4.1.47319.2.23.9.1001"},
        {5, "[Processor 1 Temp]"},
        {6, "41"},
        {7, "50"},
        {8, "[No Varbind]"},
        {12, "[No Varbind]"},
    };
    for (const auto& t : texts) {
        c.send(t.first);
        c.send(1);
        serve(2);
        EXPECT_EQ(c.reply(), withNul(t.second)) << t.first;
    }
}

TEST_F(CollectorTest, ClientsInterleavingRequestsGetTheirOwnRows)
{
    RawClient a(client("a")), b(client("b"));
    a.send(4);
    b.send(5);
    a.send(0);
    b.send(2);
    // The service reads 4, 5, 0, 2, so both commands are open at once and each row has to be
    // matched with its sender's: a's 0 with code 4, b's 2 with code 5.
    serve(4);
    EXPECT_EQ(a.reply(), withNul("1.3.6.1.4.1.47319.2.23.9.1001"));
    EXPECT_EQ(b.reply(), withNul("[Processor 2 Temp]"));
    EXPECT_EQ(a.reply(), "<none>");
    EXPECT_EQ(b.reply(), "<none>");
}

TEST_F(CollectorTest, TheRowComesOnlyFromTheSenderOfTheCommand)
{
    RawClient a(client("a")), stranger(client("s"));
    a.send(5);
    stranger.send(2);   // a command of its own, not a's row
    stranger.send(0);
    a.send(1);
    serve(4);
    // Had the stranger's 2 been taken as a's row, this would be row 2's [Processor 2 Temp].
    EXPECT_EQ(a.reply(), withNul("[Processor 1 Temp]"));
    EXPECT_EQ(stranger.reply(), std::string("\x7b\x0b\x0e\x16\x0d\x14", 6));
}

TEST_F(CollectorTest, DatagramsThatAreNotFourByteRowsGetNoReply)
{
    RawClient c(client("c"));
    const std::string refused[] = {std::string("\x01\x00", 2), std::string("\x01\x00\x00\x00\x00", 5),
                                   std::string(8, '\0'), std::string()};
    for (const std::string& d : refused) {
        c.send(d);
        serve(1);
        EXPECT_EQ(c.reply(), "<none>") << d.size();
    }
    // A command, then rows that are refused: negative, too short.
    c.send(3);
    c.send(-1);
    serve(2);
    EXPECT_EQ(c.reply(), "<none>");
    // Reads as a command again only if the refused -1 used up the open one; otherwise this 3 would
    // be a row past the end.
    c.send(3);
    // Dropped for its size, with the command left open: the row 0 that follows is still answered.
    c.send(std::string("\x00\x00", 2));
    c.send(0);
    serve(3);
    EXPECT_EQ(c.reply(), withNul("Temperature %1 fell below its lower non-critical threshold: reading %2, "
                                 "threshold %3 degrees C"));

    bool sizeLogged = false, rowLogged = false;
    for (const auto& line : qxtest::LogCapture::lines()) {
        sizeLogged |= line.second == "Datagram of 2 bytes dropped";
        rowLogged |= line.second == "Row -1 refused";
    }
    EXPECT_TRUE(sizeLogged);
    EXPECT_TRUE(rowLogged);
}

TEST_F(CollectorTest, UnknownCodesAndRowsPastTheEndGetNoReply)
{
    RawClient c(client("c"));
    // No code here may be kept as an open command, or the next one would be read as its row; the
    // log line for 99, sent after 13, shows that it was read as a command.
    for (int32_t code : {0, 13, 99, -5}) {
        c.send(code);
        serve(1);
        EXPECT_EQ(c.reply(), "<none>") << code;
    }
    bool logged = false;
    for (const auto& line : qxtest::LogCapture::lines())
        logged |= line.first == (LOG_DAEMON | LOG_ERR) && line.second == "Unknown command: 99";
    EXPECT_TRUE(logged);

    c.send(3);
    c.send(3);
    serve(2);
    EXPECT_EQ(c.reply(), "<none>");
}

TEST_F(CollectorTest, TheLastColumnReadsTheNextRowAhead)
{
    RawClient c(client("c"));
    c.send(12);
    c.send(1);
    serve(2);
    EXPECT_EQ(c.reply(), withNul("[No Varbind]"));
    // Code 12 is the last column of row 1, after which the collector loads row 2: two rows
    // formatted, hence two String lookups.
    EXPECT_EQ(cache.GetIndex(), 2);
    EXPECT_EQ(evccount::stringLookups, 2);

    c.send(3);
    c.send(2);
    serve(2);
    EXPECT_NE(c.reply(), "<none>");
    EXPECT_EQ(evccount::stringLookups, 2);   // served from the cache
}

TEST_F(CollectorTest, AClientThatNeverReadsDoesNotHoldTheServiceUp)
{
    // Long enough that a single write waiting on the full queue for the whole time-out would break
    // the 5000 ms limit below.
    socket.SetTimeout(15000);
    RawClient deaf(client("deaf"));
    int rcvbuf = 4096;
    setsockopt(deaf.fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 300; ++i) {
        deaf.send(3);
        deaf.send(0);
        serve(2);
    }
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(ms, 5000);
    bool logged = false;
    for (const auto& line : qxtest::LogCapture::lines())
        logged |= line.second.rfind("Write() failed", 0) == 0;
    EXPECT_TRUE(logged);

    RawClient c(client("c"));
    c.send(1);
    serve(1);
    EXPECT_EQ(c.reply().size(), 4u);
}

}   // namespace
