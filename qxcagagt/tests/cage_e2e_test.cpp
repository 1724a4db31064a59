// The cage agent through a private snmpd, the cage service running over the
// disk library and the simulated SCSI and cage libraries.
#include "firmware.h"
#include "httpserver.h"
#include "qxpaths.h"
#include "qxtest.h"
#include "snmp_peer.h"
#include "subtrees.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using qxharness::valueOf;

const std::string CAG = QX_SUBTREE_QXCAGAGT;

class CagesThroughSnmpd : public ::testing::Test {
protected:
    void SetUp() override
    {
        env = {{"QX_ROOT", root.path()}};
        // The adapter, disks and cages are laid down before the service starts. The disks' targets
        // 0, 1, 2, 4 and 5 are the same ones the two cages list as their bays.
        platform({"drives", "adapter", "1", "0"});
        for (const char* target : {"0", "1", "2", "4", "5"})
            platform({"drives", "disk", "0", "0", target, "fw=A100"});
        platform({"drives", "cage", "16", "0", "0", "0", "1", "2"});
        platform({"drives", "cage", "32", "0", "0", "4", "5"});
    }

    void TearDown() override
    {
        // The side that asks is stopped before the side that answers, so no agent run is left
        // waiting for a service that has gone.
        snmpd.stop();
        service.stop();
    }

    std::string platform(std::vector<std::string> args)
    {
        args.insert(args.begin(), QXPLATFORM_PROGRAM);
        qxharness::ProcessResult r = qxharness::runProcess(args, env);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    void start()
    {
        ASSERT_TRUE(service.start(QXCAGSVC_PROGRAM, {}, "", env));
        // The socket has to exist before snmpd runs the agent, since an agent that cannot reach
        // the service answers 0 for its integers.
        ASSERT_TRUE(root.waitForPath(kCageSocket)) << "the cage service did not start";
        struct stat st;
        ASSERT_EQ(stat(root.file(kCageSocket).c_str(), &st), 0);
        // The mask drops the file type bits. Owner and group may read and write the socket; others
        // have no access.
        EXPECT_EQ(st.st_mode & 0777, 0660u);
        ASSERT_TRUE(snmpd.start({{CAG, QXCAGAGT_PROGRAM}}, env)) << snmpd.error();
    }

    std::string get(const std::string& oid) { return snmpd.value(oid); }
    bool waitFor(const std::string& oid, const std::string& value)
    {
        return snmpd.waitForValue(oid, value, CAG + ".1.0");
    }

    qxtest::FixtureRoot root;
    qxharness::Environment env;
    qxharness::PrivateSnmpd snmpd;
    qxtest::ForegroundProgram service;
};

TEST_F(CagesThroughSnmpd, WalkLightAndFirmwareUpdate)
{
    QX_REQUIRE_SNMPD();
    start();

    qxharness::SnmpResult walk = snmpd.walk(CAG);
    ASSERT_EQ(walk.status, 0) << walk.err;
    EXPECT_EQ(valueOf(walk.rows, CAG + ".5.0"), "2");
    EXPECT_EQ(valueOf(walk.rows, CAG + ".14.0"), "5");
    EXPECT_EQ(valueOf(walk.rows, CAG + ".6.0"), "72");
    const char* targets[] = {"0", "1", "2", "4", "5"};
    for (int i = 0; i < 5; ++i) {
        std::string row = "." + std::to_string(i + 1);
        EXPECT_EQ(valueOf(walk.rows, CAG + ".15.1.1" + row), std::to_string(i));
        // Rows 1 to 3 are the bays of cage 16, rows 4 and 5 those of cage 32.
        EXPECT_EQ(valueOf(walk.rows, CAG + ".15.1.2" + row), i < 3 ? "16" : "32");
        EXPECT_EQ(valueOf(walk.rows, CAG + ".15.1.3" + row), targets[i]);
    }
    // One past the last of the five drives, so the walk must not have produced it.
    EXPECT_EQ(valueOf(walk.rows, CAG + ".15.1.1.6"), "<absent>");

    // A bay's power light.
    qxharness::SnmpResult set = snmpd.set(CAG + ".15.1.4.4", 'i', "1");
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(get(CAG + ".15.1.4.4"), "1");
    EXPECT_EQ(get(CAG + ".15.1.5.4"), "0");
    set = snmpd.set(CAG + ".15.1.4.4", 'i', "2");
    EXPECT_NE(set.status, 0);
    EXPECT_NE(set.err.find("wrongValue"), std::string::npos) << set.err;

    // Activity lights: a count of 0 with nothing flashing, then many passes
    // of every drive stopped by a count of 0; neither leaves a flash in
    // progress.
    set = snmpd.set(CAG + ".9.0", 'i', "1");
    EXPECT_EQ(set.status, 0) << set.err;
    set = snmpd.set(CAG + ".17.0", 'i', "0");
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(get(CAG + ".13.0"), "0");
    // Many passes, so that the flash is still running when its status is read next.
    set = snmpd.set(CAG + ".12.0", 'i', "1000");
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(get(CAG + ".13.0"), std::to_string(STATUS_IN_PROGRESS));
    set = snmpd.set(CAG + ".12.0", 'i', "0");
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(get(CAG + ".13.0"), "0");

    // Firmware: the guard value, then no download yet.
    set = snmpd.set(CAG + ".19.0", 'i', std::to_string(CFirmware::KEY + 1));
    EXPECT_NE(set.err.find("wrongValue"), std::string::npos) << set.err;
    EXPECT_EQ(get(CAG + ".18.0"), "1");
    set = snmpd.set(CAG + ".19.0", 'i', std::to_string(CFirmware::KEY));
    EXPECT_NE(set.status, 0);
    // The right key gets past the check, but there is no image to write yet, which gives 2 instead
    // of the 1 of a wrong key.
    EXPECT_EQ(get(CAG + ".18.0"), "2");

    qxtest::HttpServer http;
    ASSERT_TRUE(http.start());
    std::string image = "new drive image B200";
    http.serve("/fw/drive.bin", image);
    set = snmpd.set(CAG + ".21.0", 's', http.url("/fw/drive.bin"));
    EXPECT_EQ(set.status, 0) << set.err;
    // The set is answered before the transfer has ended, so the test polls here; the update
    // further down needs the complete image.
    ASSERT_TRUE(waitFor(CAG + ".22.0", "2"));
    EXPECT_EQ(get(CAG + ".23.0"), "0");
    EXPECT_EQ(get(CAG + ".21.0"), http.url("/fw/drive.bin"));

    for (auto setting : {std::make_pair(".9.0", "1"), std::make_pair(".10.0", "0"), std::make_pair(".11.0", "0"),
                         std::make_pair(".16.0", "4")}) {
        set = snmpd.set(CAG + setting.first, 'i', setting.second);
        EXPECT_EQ(set.status, 0) << setting.first << " " << set.err;
    }
    set = snmpd.set(CAG + ".19.0", 'i', std::to_string(CFirmware::KEY));
    EXPECT_EQ(set.status, 0) << set.err;
    // The update also runs on after its set has been answered, and the drive is only looked at
    // once the status is back to 0.
    ASSERT_TRUE(waitFor(CAG + ".18.0", "0"));
    std::string shown = platform({"drives", "firmware", "0", "0", "4"});
    EXPECT_NE(shown.find("image: " + std::to_string(image.size()) + " bytes"), std::string::npos) << shown;
    // The image's bytes as the drive shows them, 16 to a line.
    std::string bytes;
    // Rebuilds the dump to search for. The image has 20 bytes, so 16 go on the first line and 4 on
    // the second: no separator before byte 0, a line break before byte 16, a space before the
    // others.
    for (size_t i = 0; i < image.size(); ++i) {
        char hex[4];
        snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(image[i]));
        bytes += std::string(i % 16 == 0 ? (i == 0 ? "" : "\n") : " ") + hex;
    }
    EXPECT_NE(shown.find(bytes), std::string::npos) << shown;

    // Through the proxy on loopback, for a host name that does not resolve;
    // a URL set while that transfer stalls is refused and changes nothing.
    http.stall("/fw/slow.bin", "x", 100000);
    // The test's own web server acts as the proxy, given by its base URL.
    set = snmpd.set(CAG + ".24.0", 's', http.url(""));
    EXPECT_EQ(set.status, 0) << set.err;
    set = snmpd.set(CAG + ".21.0", 's', "http://firmware.invalid/fw/slow.bin");
    EXPECT_EQ(set.status, 0) << set.err;
    // The transfer must be under way before the next set, or that URL could be accepted.
    ASSERT_TRUE(waitFor(CAG + ".23.0", std::to_string(STATUS_IN_PROGRESS)));
    set = snmpd.set(CAG + ".21.0", 's', http.url("/fw/drive.bin"));
    EXPECT_NE(set.err.find("wrongValue"), std::string::npos) << set.err;
    EXPECT_EQ(get(CAG + ".21.0"), "http://firmware.invalid/fw/slow.bin");
    auto requests = http.requests();
    ASSERT_FALSE(requests.empty());
    // A client sends the full URL in its request line to a proxy but only the path to the server
    // itself, so this shows that the proxy was used.
    EXPECT_EQ(requests.back(), "http://firmware.invalid/fw/slow.bin");

    // SIGTERM ends the stalled transfer rather than waiting it out, and the
    // service leaves no socket behind.
    auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(service.stop(10000), 0);
    // Well below the 10000 allowed for the stop, so a service that only ended when that wait ran
    // out would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(4));
    EXPECT_FALSE(root.exists(kCageSocket));
}

// A web server's redirect is no image: the download fails, and an update
// asked for afterwards leaves the drive as it was.
TEST_F(CagesThroughSnmpd, ARedirectAnswerNeverReachesTheDrive)
{
    QX_REQUIRE_SNMPD();
    start();
    qxtest::HttpServer http;
    ASSERT_TRUE(http.start());
    http.serve("/ok.bin", "new drive image B300");
    http.answer("/fw/drive.bin", "HTTP/1.0 302 Found\r\nLocation: /ok.bin\r\nContent-Type: text/html\r\n\r\n"
                                 "<html><body>moved to /ok.bin</body></html>");
    qxharness::SnmpResult set = snmpd.set(CAG + ".21.0", 's', http.url("/fw/drive.bin"));
    EXPECT_EQ(set.status, 0) << set.err;
    ASSERT_TRUE(waitFor(CAG + ".22.0", "3"));
    EXPECT_EQ(get(CAG + ".23.0"), "22");

    set = snmpd.set(CAG + ".16.0", 'i', "4");
    EXPECT_EQ(set.status, 0) << set.err;
    set = snmpd.set(CAG + ".19.0", 'i', std::to_string(CFirmware::KEY));
    EXPECT_NE(set.status, 0);
    EXPECT_EQ(get(CAG + ".18.0"), "2");
    EXPECT_EQ(platform({"drives", "firmware", "0", "0", "4"}), "drive 0:0:4 received no image\n");
}

}   // namespace
