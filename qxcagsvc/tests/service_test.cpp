#include "service.h"

#include "fakehdd.h"
#include "httpserver.h"
#include "qxpaths.h"
#include "qxtest.h"
#include "sha256.h"

#include <cstring>
#include <curl/curl.h>
#include <memory>
#include <string>

namespace {

class CageServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_DEFAULT); }

    void SetUp() override
    {
        // The reset also clears the registered callbacks, so it comes before the objects under
        // test are built.
        g_fakeHdd = FakeHdd();
        // Two cages, five drives: numbers 0 to 2 are targets 0 to 2 in cage 0x10, numbers 3 and 4
        // are targets 4 and 5 in cage 0x20. The gap at target 3 keeps drive number and target
        // apart.
        g_fakeHdd.cages = {fakeCage(0x10, {0, 1, 2}), fakeCage(0x20, {4, 5})};
        cages.reset(new CCages);
        firmware.reset(new CFirmware);
        servicePath = root.file(kCageSocket);
        ASSERT_TRUE(serviceSocket.Create(servicePath.c_str()));
        serviceSocket.SetTimeout(1000);
        service.reset(new CCageService(serviceSocket, *cages, download, *firmware));
        service->RefreshData();
        for (int i = 0; i < 2; ++i) {
            std::string path = root.file("/clients/c" + std::to_string(i));
            ASSERT_TRUE(clients[i].Create(path.c_str()));
            // Tests that expect silence wait for this time-out in full, so it is shorter than the
            // service's.
            clients[i].SetTimeout(200);
        }
    }
    void TearDown() override
    {
        CDownload::StopDownload();
        EXPECT_TRUE(CDownload::WaitIdle(10000));
    }

    void send(int client, const void* data, int length)
    {
        struct sockaddr_un to = qxtest::unixAddress(servicePath);
        ASSERT_TRUE(clients[client].Write(data, length, reinterpret_cast<struct sockaddr*>(&to), sizeof to));
        // One ServeOnce per datagram: without it the datagram would stay queued, and the next call
        // would handle the wrong one.
        service->ServeOnce();
    }
    void sendInt(int client, int32_t value) { send(client, &value, sizeof value); }
    void sendText(int client, const std::string& text) { send(client, text.data(), static_cast<int>(text.size())); }

    // The next reply to client; empty with ok false when none came.
    std::string reply(int client, bool* ok = nullptr)
    {
        char buffer[4096];
        int length = sizeof buffer;
        // A reply of no bytes and no reply at all both give an empty string; only ok tells them
        // apart.
        bool got = clients[client].Read(buffer, &length, nullptr, nullptr);
        if (ok != nullptr)
            *ok = got;
        return got ? std::string(buffer, static_cast<size_t>(length)) : std::string();
    }
    int32_t replyInt(int client)
    {
        std::string r = reply(client);
        EXPECT_EQ(r.size(), 4u);
        int32_t v = 0;
        // A reply of another length is recorded as a failure and read as 0, which a caller
        // expecting 0 would otherwise accept.
        if (r.size() == 4)
            memcpy(&v, r.data(), 4);
        return v;
    }
    bool replyBool(int client)
    {
        std::string r = reply(client);
        EXPECT_EQ(r.size(), 1u);
        return r.size() == 1 && r[0] == 1;
    }
    int32_t ask(int32_t code, std::initializer_list<int32_t> args = {})
    {
        sendInt(0, code);
        for (int32_t a : args)
            sendInt(0, a);
        return replyInt(0);
    }
    bool set(int32_t code, std::initializer_list<int32_t> args)
    {
        sendInt(0, code);
        for (int32_t a : args)
            sendInt(0, a);
        return replyBool(0);
    }
    bool setText(int32_t code, const std::string& text)
    {
        sendInt(0, code);
        sendText(0, text);
        return replyBool(0);
    }
    std::string askText(int32_t code)
    {
        sendInt(0, code);
        return reply(0);
    }

    qxtest::FixtureRoot root;
    qxtest::LogCapture log;
    std::string servicePath;
    CEventLogSocket serviceSocket;
    CEventLogSocket clients[2];
    std::unique_ptr<CCages> cages;
    CDownload download;
    std::unique_ptr<CFirmware> firmware;
    // Declared last and so destroyed first: the service holds references to the socket, cages,
    // download and firmware above.
    std::unique_ptr<CCageService> service;
};

TEST_F(CageServiceTest, DrivesAreNumberedAcrossCages)
{
    EXPECT_EQ(ask(CAGE_GET_CAGE_COUNT), 2);
    EXPECT_EQ(ask(CAGE_GET_DRIVE_COUNT), 5);
    // Two records of 36 bytes each, in the order of discovery.
    EXPECT_EQ(ask(CAGE_GET_CAGE_INFO_SIZE), 72);
    sendInt(0, CAGE_GET_CAGE_INFO);
    std::string records = reply(0);
    ASSERT_EQ(records.size(), 72u);
    EXPECT_EQ(memcmp(records.data(), &g_fakeHdd.cages[0], 36), 0);
    EXPECT_EQ(memcmp(records.data() + 36, &g_fakeHdd.cages[1], 36), 0);

    struct {
        // Drive 3 is the first bay of the second cage, since the first holds 3 drives. Numbers
        // outside 0 to 4 answer 0 throughout; drive 0 also has SCSI id 0 and index 0, so the I2C
        // address is what tells them apart.
        int32_t drive, i2c, scsi, index;
    } rows[] = {{0, 0x10, 0, 0}, {2, 0x10, 2, 2}, {3, 0x20, 4, 3}, {4, 0x20, 5, 4}, {5, 0, 0, 0}, {-1, 0, 0, 0}};
    for (const auto& r : rows) {
        EXPECT_EQ(ask(CAGE_GET_DRIVE_I2C_ADDR, {r.drive}), r.i2c) << r.drive;
        EXPECT_EQ(ask(CAGE_GET_DRIVE_SCSI_ID, {r.drive}), r.scsi) << r.drive;
        EXPECT_EQ(ask(CAGE_GET_DRIVE_INDEX, {r.drive}), r.index) << r.drive;
    }
    // Drives 3 and 4 are bays 0 and 1 of their cage, and fakeCage marks only even bays present.
    EXPECT_EQ(ask(CAGE_GET_DRIVE_PRESENT, {3}), 1);
    EXPECT_EQ(ask(CAGE_GET_DRIVE_PRESENT, {4}), 0);
}

TEST_F(CageServiceTest, ArgumentsCountOnlyFromTheSenderOfTheirCommand)
{
    // Client 0's command is still waiting when client 1 sends a command and its argument. Had the
    // 3 gone to client 0's command, the answer would be 4 instead of 1.
    sendInt(0, CAGE_GET_DRIVE_SCSI_ID);
    sendInt(1, CAGE_GET_DRIVE_I2C_ADDR);
    sendInt(1, 3);
    sendInt(0, 1);
    EXPECT_EQ(replyInt(0), 1);
    EXPECT_EQ(replyInt(1), 0x20);
}

TEST_F(CageServiceTest, DatagramsOfTheWrongLengthAreDroppedAndLogged)
{
    sendInt(0, CAGE_GET_DRIVE_SCSI_ID);
    send(0, "\x01\x00\x00\x00\x00", 5);
    bool ok = true;
    reply(0, &ok);
    EXPECT_FALSE(ok) << "a 5-byte argument was taken";
    EXPECT_TRUE(qxtest::LogCapture::has("Argument of 5 bytes for command 8 dropped"));

    // This datagram is logged as a command, not as an argument: the wrong-length argument before
    // it also ended the waiting command.
    send(0, "\x01\x00", 2);
    reply(0, &ok);
    EXPECT_FALSE(ok) << "a 2-byte command was taken";
    EXPECT_TRUE(qxtest::LogCapture::has("Command datagram of 2 bytes dropped"));
    // The service is back in step: were a command still waiting, this one would be taken as its
    // argument.
    EXPECT_EQ(ask(CAGE_GET_CAGE_COUNT), 2);
}

TEST_F(CageServiceTest, TextsEndAtTheReceivedLength)
{
    EXPECT_TRUE(setText(CAGE_SET_WWW_PROXY, "http://proxy.example:3128"));
    // The text went out as 25 bytes without a terminator; the answer carries one, which makes 26.
    EXPECT_EQ(askText(CAGE_GET_WWW_PROXY), std::string("http://proxy.example:3128", 26));
    // Ten bytes with a zero after the fifth: the stored text ends there, and the answer is "short"
    // and its terminator, 6 bytes.
    EXPECT_TRUE(setText(CAGE_SET_WWW_PROXY, std::string("short\0tail", 10)));
    EXPECT_EQ(askText(CAGE_GET_WWW_PROXY), std::string("short", 6));
}

TEST_F(CageServiceTest, LightLevelIsKeptOnlyWhenTheLibraryAcceptedIt)
{
    EXPECT_TRUE(set(CAGE_SET_DRIVE_LED_STATE, {3, 1}));
    // Drive number 3 reaches the library as target 4 in cage 32 (0x20).
    EXPECT_EQ(g_fakeHdd.calls.back(), "led 4 32 1");
    EXPECT_EQ(ask(CAGE_GET_DRIVE_LED_STATE, {3}), 1);
    EXPECT_EQ(ask(CAGE_GET_DRIVE_LED_SET_STATUS, {3}), 0);

    g_fakeHdd.ledResult = ERR_CAGE_NOT_FOUND;
    EXPECT_FALSE(set(CAGE_SET_DRIVE_LED_STATE, {3, 0}));
    // The refused level 0 does not replace the 1 accepted before; the library's error goes into
    // the separate set status.
    EXPECT_EQ(ask(CAGE_GET_DRIVE_LED_STATE, {3}), 1);
    EXPECT_EQ(ask(CAGE_GET_DRIVE_LED_SET_STATUS, {3}), static_cast<int32_t>(ERR_CAGE_NOT_FOUND));
    EXPECT_FALSE(set(CAGE_SET_DRIVE_LED_STATE, {5, 1}));
}

TEST_F(CageServiceTest, FlashStartsUseTheStoredSettings)
{
    EXPECT_TRUE(set(CAGE_SET_FLASH_ADAPTER_TYPE, {0x102}));
    EXPECT_TRUE(set(CAGE_SET_FLASH_ADAPTER_NUM, {1}));
    EXPECT_TRUE(set(CAGE_SET_FLASH_CHANNEL_NUM, {2}));
    EXPECT_TRUE(set(CAGE_SET_FLASH_TARGET_ID, {5}));
    EXPECT_TRUE(set(CAGE_SET_FLASH_COUNT, {3}));
    // Setting the count is what starts the flash, with the settings stored before it. Adapter type
    // 0x102 arrives as 2, its low eight bits, and the target is not part of a flash of all drives.
    EXPECT_EQ(g_fakeHdd.calls.back(), "flashall 2 1 2 3");
    EXPECT_EQ(ask(CAGE_GET_FLASH_STATUS), STATUS_IN_PROGRESS);
    g_fakeHdd.flashCallback(0);
    EXPECT_EQ(ask(CAGE_GET_FLASH_STATUS), 0);

    g_fakeHdd.startResult = ERR_WORKER_BUSY;
    // The same settings with the stored target 5 added. The refused start replies false, and its
    // error becomes the flash status.
    EXPECT_FALSE(set(CAGE_SET_FLASH_ONE_COUNT, {4}));
    EXPECT_EQ(g_fakeHdd.calls.back(), "flash 2 1 2 5 4");
    EXPECT_EQ(ask(CAGE_GET_FLASH_STATUS), static_cast<int32_t>(ERR_WORKER_BUSY));
}

TEST_F(CageServiceTest, AZeroPassFlashStopsAndReportsDone)
{
    for (int32_t command : {CAGE_SET_FLASH_COUNT, CAGE_SET_FLASH_ONE_COUNT}) {
        EXPECT_TRUE(set(command, {3}));
        EXPECT_EQ(ask(CAGE_GET_FLASH_STATUS), STATUS_IN_PROGRESS);
        // No worker reports a stop: the status must not stay in progress.
        EXPECT_TRUE(set(command, {0}));
        EXPECT_EQ(ask(CAGE_GET_FLASH_STATUS), 0) << command;
    }
    // A count whose low 16 bits are 0 still starts a worker, which reports.
    EXPECT_TRUE(set(CAGE_SET_FLASH_COUNT, {65536}));
    EXPECT_EQ(ask(CAGE_GET_FLASH_STATUS), STATUS_IN_PROGRESS);
}

TEST_F(CageServiceTest, FirmwareUpdateAppliesOnlyACompletedDownload)
{
    qxtest::HttpServer server;
    ASSERT_TRUE(server.start());
    std::string body = "firmware image \x01\x02\x03";
    server.serve("/fw.bin", body);

    EXPECT_FALSE(set(CAGE_SET_FW_UPDATE, {CFirmware::KEY + 1}));
    EXPECT_EQ(ask(CAGE_GET_FW_STATUS), 1);
    EXPECT_FALSE(set(CAGE_SET_FW_UPDATE, {CFirmware::KEY}));
    EXPECT_EQ(ask(CAGE_GET_FW_STATUS), 2);

    // A failed download is no image either.
    EXPECT_TRUE(setText(CAGE_SET_WWW_URL, server.url("/missing") + std::string(1, '\0')));
    ASSERT_TRUE(CDownload::WaitIdle(10000));
    EXPECT_EQ(ask(CAGE_GET_WWW_SIZE), 3);
    EXPECT_FALSE(set(CAGE_SET_FW_UPDATE, {CFirmware::KEY}));
    EXPECT_EQ(ask(CAGE_GET_FW_STATUS), 2);
    EXPECT_TRUE(g_fakeHdd.calls.empty());

    EXPECT_TRUE(setText(CAGE_SET_WWW_URL, server.url("/fw.bin") + std::string(1, '\0')));
    ASSERT_TRUE(CDownload::WaitIdle(10000));
    EXPECT_EQ(ask(CAGE_GET_WWW_SIZE), 2);
    EXPECT_EQ(ask(CAGE_GET_WWW_STATUS), 0);
    EXPECT_TRUE(set(CAGE_SET_FLASH_TARGET_ID, {4}));
    EXPECT_TRUE(set(CAGE_SET_FW_UPDATE, {CFirmware::KEY}));
    EXPECT_EQ(g_fakeHdd.calls.back(), "firmware 0 0 0 4");
    EXPECT_EQ(g_fakeHdd.image, body);
    EXPECT_TRUE(
        qxtest::LogCapture::has("Firmware update of adapter 0:0 channel 0 target 4: " + std::to_string(body.size()) +
                                " bytes, SHA-256 " + Sha256Hex(body.data(), body.size())));
    EXPECT_EQ(ask(CAGE_GET_FW_STATUS), STATUS_IN_PROGRESS);

    // The image belongs to the update until its worker reports.
    EXPECT_FALSE(setText(CAGE_SET_WWW_URL, server.url("/other") + std::string(1, '\0')));
    EXPECT_EQ(askText(CAGE_GET_WWW_URL), server.url("/fw.bin") + std::string(1, '\0'));
    g_fakeHdd.firmwareCallback(0);
    EXPECT_EQ(ask(CAGE_GET_FW_STATUS), 0);
    EXPECT_TRUE(setText(CAGE_SET_WWW_URL, server.url("/fw.bin") + std::string(1, '\0')));
    ASSERT_TRUE(CDownload::WaitIdle(10000));
}

TEST_F(CageServiceTest, ARedirectAnswerIsNeverFlashed)
{
    qxtest::HttpServer server;
    ASSERT_TRUE(server.start());
    server.serve("/ok.bin", "firmware image");
    server.answer("/fw.bin", "HTTP/1.0 302 Found\r\nLocation: /ok.bin\r\nContent-Type: text/html\r\n\r\n"
                             "<html>see /ok.bin</html>");
    EXPECT_TRUE(setText(CAGE_SET_WWW_URL, server.url("/fw.bin") + std::string(1, '\0')));
    ASSERT_TRUE(CDownload::WaitIdle(10000));
    EXPECT_EQ(ask(CAGE_GET_WWW_SIZE), 3);
    EXPECT_NE(ask(CAGE_GET_WWW_STATUS), 0);
    EXPECT_FALSE(set(CAGE_SET_FW_UPDATE, {CFirmware::KEY}));
    EXPECT_EQ(ask(CAGE_GET_FW_STATUS), 2);
    EXPECT_TRUE(g_fakeHdd.calls.empty());
}

TEST_F(CageServiceTest, FailedDiscoveryLeavesNoDrives)
{
    g_fakeHdd.discoverResult = 0x1234;
    // Called directly, because RefreshData leaves a table alone that was rebuilt in the last 30
    // seconds.
    cages->Refresh();
    EXPECT_EQ(ask(CAGE_GET_CAGE_STATUS), 0x1234);
    EXPECT_EQ(ask(CAGE_GET_CAGE_COUNT), 0);
    EXPECT_EQ(ask(CAGE_GET_DRIVE_COUNT), 0);
    EXPECT_EQ(ask(CAGE_GET_DRIVE_SCSI_ID, {0}), 0);
    sendInt(0, CAGE_GET_CAGE_INFO);
    bool ok = false;
    EXPECT_EQ(reply(0, &ok), "");
    // With no cages the record reply is an empty datagram, but it is sent: a client does not wait
    // in vain.
    EXPECT_TRUE(ok);
}

}   // namespace
