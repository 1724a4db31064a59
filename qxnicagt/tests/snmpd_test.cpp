// End to end: a private snmpd runs the agent for the net-snmp tools, inside
// a private network and IPC namespace ("unshare -rni") holding a veth pair
// eth0/eth1. The fixture root's /proc/net/dev is a link to the namespace's
// real one, so the walk shows real interfaces and real counters.
#include "nicmib.h"
#include "nictest.h"
#include "snmp_peer.h"

#include <arpa/inet.h>
#include <climits>
#include <linux/if_packet.h>
#include <map>
#include <net/ethernet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <thread>

namespace {

const std::string root18 = NIC_MIB_ROOT;

// Returns the first candidate that this process may execute, so the order of the list is the order
// of preference; an empty string means none was found.
std::string findTool(std::initializer_list<const char*> candidates)
{
    for (const char* c : candidates) {
        if (access(c, X_OK) == 0)
            return c;
    }
    return "";
}

std::string selfPath()
{
    char buf[PATH_MAX];
    // readlink() adds no terminator and cuts a long target short, so one byte is held back for the
    // NUL written below.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "";
    buf[n] = '\0';
    return buf;
}

qxharness::ProcessResult runIp(const std::vector<std::string>& args)
{
    // With no ip installed argv[0] would be an empty string; the test checks for the tool before
    // it reaches any call of this helper.
    std::vector<std::string> argv{findTool({"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})};
    argv.insert(argv.end(), args.begin(), args.end());
    return qxharness::runProcess(argv, qxharness::Environment(), 10000);
}

// A failing command is recorded with its error text but does not end the test by itself; callers
// wrap the call in ASSERT_TRUE for that.
bool ip(const std::vector<std::string>& args)
{
    auto r = runIp(args);
    EXPECT_EQ(0, r.status) << r.err;
    return r.status == 0;
}

// Raw frames out of eth0: they arrive on its peer eth1.
int sendFrames(const char* ifname, int count)
{
    // Packet sockets need CAP_NET_RAW, which "unshare -r" grants over the private network
    // namespace. Protocol 0 means the socket receives nothing and serves for sending alone.
    int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    struct sockaddr_ll to = {};
    to.sll_family = AF_PACKET;
    // An unknown name gives index 0; the sends then fail and the returned count falls short of
    // what the caller asked for.
    to.sll_ifindex = static_cast<int>(if_nametoindex(ifname));
    to.sll_halen = 6;
    memset(to.sll_addr, 0xFF, 6);
    unsigned char frame[64] = {};
    memset(frame, 0xFF, 6);   // broadcast destination
    frame[6] = 0x02;          // a local source address
    frame[12] = 0x88;         // local experimental EtherType
    frame[13] = 0xB5;
    int sent = 0;
    for (int i = 0; i < count; ++i) {
        if (sendto(fd, frame, sizeof frame, 0, reinterpret_cast<struct sockaddr*>(&to), sizeof to) ==
            static_cast<ssize_t>(sizeof frame))
            ++sent;
    }
    close(fd);
    return sent;
}

std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

// /sys still shows the machine's interfaces: ask the namespace itself.
std::string linkLine(const std::string& name)
{
    return runIp({"-o", "link", "show", "dev", name}).out;
}

std::string linkAddress(const std::string& name)
{
    std::string line = linkLine(name);
    size_t at = line.find("link/ether ");
    // "link/ether " is 11 characters long and the address after it 17: six hex pairs and five
    // colons. It is put in upper case because the walk's address rows are compared with it as
    // text.
    return at == std::string::npos ? "" : upper(line.substr(at + 11, 17));
}

// Value of the walk row at root18 + arcs, or "" when absent.
std::string value(const qxharness::SnmpResult& walk, const std::string& arcs)
{
    for (const auto& row : walk.rows) {
        // The whole OID must match, not a prefix: asking for ".1.1.1.3.1" must not find
        // ".1.1.1.3.10".
        if (row.oid == root18 + arcs)
            return row.value;
    }
    return "";
}

// An absent row reads as 0, the same as a counter that stands at zero.
unsigned long long number(const qxharness::SnmpResult& walk, const std::string& arcs)
{
    return strtoull(value(walk, arcs).c_str(), nullptr, 10);
}

// The body runs in two passes. Without QX_NIC_IN_NETNS it checks the tools, starts this same
// binary again under unshare with the variable set, judges that run and returns. With the variable
// set it does the real work inside the namespaces.
TEST(NicSnmpdTest, WalkShowsTheVethPairTrafficAndSets)
{
    if (getenv("QX_NIC_IN_NETNS") == nullptr) {
        QX_REQUIRE_SNMPD();
        std::string unshareTool = findTool({"/usr/bin/unshare", "/bin/unshare"});
        QX_REQUIRE(!unshareTool.empty(), "unshare(1) is not installed");
        QX_REQUIRE(!findTool({"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}).empty(),
                   "ip(8) of iproute2 is not installed");
        // Tried on /bin/true first, so that a machine which forbids such namespaces is told apart
        // from a failure of the inner test.
        auto probe = qxharness::runProcess({unshareTool, "-rni", "/bin/true"}, {}, 10000);
        QX_REQUIRE(probe.status == 0, "no private network namespace (unshare -rni): " + probe.err);
        auto r = qxharness::runProcess(
            {unshareTool, "-rni", selfPath(), "--gtest_filter=NicSnmpdTest.WalkShowsTheVethPairTrafficAndSets"},
            {{"QX_NIC_IN_NETNS", "1"}}, 120000);
        EXPECT_EQ(0, r.status) << r.out << r.err;
        // Exit status 0 alone is not enough: a filter that matches nothing, or a skipped test,
        // also ends with 0. The summary line shows that one test really passed.
        EXPECT_NE(std::string::npos, r.out.find("[  PASSED  ] 1 test")) << r.out;
        return;
    }

    // A new network namespace starts with its loopback interface down.
    ASSERT_TRUE(ip({"link", "set", "lo", "up"}));
    ASSERT_TRUE(ip({"link", "add", "eth0", "type", "veth", "peer", "name", "eth1"}));
    ASSERT_TRUE(ip({"link", "set", "eth0", "up"}));
    ASSERT_TRUE(ip({"link", "set", "eth1", "up"}));
    // Set on eth1 alone, so the promiscuous column must differ between the two rows: 0 for eth0
    // and 1 for eth1.
    ASSERT_TRUE(ip({"link", "set", "eth1", "promisc", "on"}));
    // Waits for the carrier, at most 200 times 10 ms, about 2 seconds. Running out of time is no
    // failure here.
    for (int i = 0; i < 200 && linkLine("eth0").find("LOWER_UP") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    nictest::NicRoot root;
    qxtest::makeDirs(root.path() + "/proc/net");
    ASSERT_EQ(0, symlink("/proc/net/dev", (root.path() + "/proc/net/dev").c_str()));
    nictest::BlockOwner daemon;
    ASSERT_TRUE(daemon.ok());

    qxharness::PrivateSnmpd snmpd;
    ASSERT_TRUE(snmpd.start({{root18, qxtest::builtProgram("qxnicagt/qxnicagt")}}, {{"QX_ROOT", root.path()}}))
        << snmpd.error();

    auto before = snmpd.walk(root18);
    ASSERT_EQ(0, before.status) << before.err;
    std::map<std::string, std::string> rowOf;   // interface name -> row arc
    // The rows are looked up by interface name, so the checks do not depend on the order of the
    // listing. An absent row lands under the empty name and the count checks below catch it.
    for (const char* r : {"1", "2"})
        rowOf[value(before, std::string(".1.1.1.3.") + r)] = r;
    ASSERT_EQ(1u, rowOf.count("eth0")) << before.out;
    ASSERT_EQ(1u, rowOf.count("eth1")) << before.out;
    const std::string r0 = rowOf["eth0"], r1 = rowOf["eth1"];
    EXPECT_EQ(linkAddress("eth0"), value(before, ".1.1.1.5." + r0));
    EXPECT_EQ(linkAddress("eth1"), value(before, ".1.1.1.5." + r1));
    EXPECT_EQ("1", value(before, ".1.1.1.17." + r0));   // multicast
    EXPECT_EQ("0", value(before, ".1.1.1.18." + r0));   // promiscuous
    EXPECT_EQ("1", value(before, ".1.1.1.18." + r1));
    EXPECT_EQ("2", value(before, ".5.1.0"));
    EXPECT_EQ("Ethernet 802.3", value(before, ".6.1.1.3.1.2"));

    const int frames = 25;
    ASSERT_EQ(frames, sendFrames("eth0", frames));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    auto after = snmpd.walk(root18);
    ASSERT_EQ(0, after.status) << after.err;
    // Lower bounds, since the kernel may send frames of its own on the pair, such as IPv6
    // neighbour discovery.
    EXPECT_GE(number(after, ".2.1.1.2." + r0), number(before, ".2.1.1.2." + r0) + frames);   // tx packets
    EXPECT_GE(number(after, ".2.1.1.4." + r1), number(before, ".2.1.1.4." + r1) + frames);   // rx packets
    // Each frame is 64 bytes long, but 60 are asked for: 25 frames must add at least 1500 bytes,
    // while 1600 were sent.
    EXPECT_GE(number(after, ".2.1.1.13." + r0), number(before, ".2.1.1.13." + r0) + frames * 60);
    EXPECT_GE(number(after, ".2.1.1.15." + r1), number(before, ".2.1.1.15." + r1) + frames * 60);
    EXPECT_EQ(
        "Counter32", after.rows.empty() ? "" : [&] {
            for (auto& row : after.rows)
                if (row.oid == root18 + ".2.1.1.2." + r0)
                    return row.type;
            return std::string();
        }());

    // One set is followed to three places: the shared block, the line in the configuration file
    // and a fresh get through snmpd.
    auto set = snmpd.set(root18 + ".7.1.6.0", 'i', "7");
    EXPECT_EQ(0, set.status) << set.err;
    EXPECT_EQ(7, daemon.block()._tx_error_count);
    EXPECT_NE(std::string::npos, root.cfg().find("TxError=7 0 0.00\n")) << root.cfg();
    auto get = snmpd.get(root18 + ".7.1.6.0");
    ASSERT_EQ(1u, get.rows.size());
    EXPECT_EQ("7", get.rows[0].value);

    auto refused = snmpd.set(root18 + ".7.1.8.0", 's', "abc");
    EXPECT_NE(0, refused.status);
    EXPECT_NE(std::string::npos, (refused.out + refused.err).find("wrongValue")) << refused.out << refused.err;
    // Read before the valid set below, while the value is still zero, to show that the refused
    // text changed nothing.
    EXPECT_FLOAT_EQ(0.0f, daemon.block()._tx_error_pct);
    auto pct = snmpd.set(root18 + ".7.1.8.0", 's', "7.9");
    EXPECT_EQ(0, pct.status) << pct.err;
    EXPECT_FLOAT_EQ(7.9f, daemon.block()._tx_error_pct);
    snmpd.stop();
}

}   // namespace
