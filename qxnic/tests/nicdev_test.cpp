// Interface lists and live counters from fixture /proc/net/dev tables.
#include "NICStatistics.h"
#include "nicbase.h"
#include "nicproc.h"
#include "nictest.h"

using nictest::devLine;

namespace {

// Expected names and status of nicScanInterfaces for one table body; the same figures are expected
// of a collection built on that table.
struct ScanCase {
    const char* what;
    std::string body;   // after the two header lines
    std::vector<std::string> names;
    int status;
};

class ScanTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanTest, TakesEthInterfacesInFileOrder)
{
    nictest::NicRoot root;
    root.dev(GetParam().body);
    std::vector<std::string> names;
    EXPECT_EQ(GetParam().status, nicScanInterfaces(names));
    EXPECT_EQ(GetParam().names, names);

    // The collection must agree with the bare scan on both count and status, as it is built while
    // the same table is in place.
    NICCustomStatistics c;
    EXPECT_EQ(GetParam().names.size(), c.getNICCustomStatisticsCount());
    EXPECT_EQ(GetParam().status, c.getOperationStatus());
}

// Names shorter than "eth", such as "et", must be passed over, while "ethx" and "eth0.5" count.
// Colons in front of a name are skipped, so "::eth2:5" names eth2, and a word of only ":" names
// nothing, so eth9 after it is not taken. A table without rows is a failure, not an empty success.
INSTANTIATE_TEST_SUITE_P(
    Tables, ScanTest,
    ::testing::Values(
        ScanCase{"lo first",
                 devLine("lo", 1, 1, 0, 1, 1, 0) + devLine("eth0", 1, 1, 0, 1, 1, 0) +
                     devLine("eth1", 1, 1, 0, 1, 1, 0),
                 {"eth0", "eth1"},
                 0},
        ScanCase{
            "counter against the colon", "  eth0:4294967295 890 3 0 0 0 0 0 2345678 901 4 0 0 0 0 0\n", {"eth0"}, 0},
        ScanCase{"short and odd names",
                 devLine("et", 1, 1, 0, 1, 1, 0) + devLine("e", 1, 1, 0, 1, 1, 0) + devLine("ethx", 1, 1, 0, 1, 1, 0) +
                     devLine("eth0.5", 1, 1, 0, 1, 1, 0) + devLine("ppp0", 1, 1, 0, 1, 1, 0),
                 {"ethx", "eth0.5"},
                 0},
        ScanCase{"blank lines",
                 "   \n" + devLine("eth0", 1, 1, 0, 1, 1, 0) + "\t \n\n" + devLine("eth1", 1, 1, 0, 1, 1, 0) + " \n",
                 {"eth0", "eth1"},
                 0},
        ScanCase{"a line of only a colon", ":\n" + devLine("eth0", 1, 1, 0, 1, 1, 0), {"eth0"}, 0},
        ScanCase{"a word of colons names nothing",
                 ": eth9 1 1 0 0 0 0 0 0 1 1 0 0 0 0 0 0\n" + std::string("  ::eth2:5 1 0 0 0 0 0 0 1 1 0 0 0 0 0 0\n"),
                 {"eth2"},
                 0},
        ScanCase{"header only", "", {}, -1}),
    qxtest::NameByWhat());

TEST(ScanTest, MissingFileGivesAnEmptyListAndFailure)
{
    nictest::NicRoot root;
    // The old entry shows that a failed scan still empties the list.
    std::vector<std::string> names{"stale"};
    EXPECT_EQ(-1, nicScanInterfaces(names));
    EXPECT_TRUE(names.empty());
    NICFrameType f;
    EXPECT_EQ(-1, f.getOperationStatus());
    // The one frame type exists even without interfaces; its count of interfaces is what drops to
    // 0.
    EXPECT_EQ(1u, f.getNICFrameTypeCount());
    EXPECT_EQ(0u, f.getNICIntoFrameTypeCount(0));
}

TEST(CollectionTest, IndexNameAndFrameTypeOperations)
{
    nictest::NicRoot root;
    root.dev(devLine("eth0", 1, 1, 0, 1, 1, 0) + devLine("eth1", 1, 1, 0, 1, 1, 0));

    NICCustomStatistics custom;
    // The status follows the last call: 0 after a good row, -1 after row 2 of a two-row list.
    EXPECT_EQ("eth1", custom.getInterfaceName(1));
    EXPECT_EQ(0, custom.getOperationStatus());
    EXPECT_EQ("", custom.getInterfaceName(2));
    EXPECT_EQ(-1, custom.getOperationStatus());
    // Indexes here count from 1, those of NICVelmorParameters below from 0; both report a bad row
    // as 4294967295.
    EXPECT_EQ(1u, custom.getNICCustomStatisticsIndex(0));
    EXPECT_EQ(4294967295u, custom.getNICCustomStatisticsIndex(2));

    NICVelmorParameters velmor;
    EXPECT_EQ(0u, velmor.getNICVelmorParametersIndex(0));
    EXPECT_EQ(4294967295u, velmor.getNICVelmorParametersIndex(2));
    EXPECT_EQ(-1, velmor.getOperationStatus());

    NICMisc misc;
    EXPECT_EQ(0, misc.getAdapterType(1));
    EXPECT_EQ(-1, misc.getAdapterType(2));

    NICFrameType f;
    // The interface row comes first and the frame type second, so (0, 1) fails on the type and (2,
    // 0) on the row.
    EXPECT_EQ("Ethernet 802.3", f.getFrameTypeString(1, 0));
    EXPECT_EQ(0, f.getOperationStatus());
    EXPECT_EQ("", f.getFrameTypeString(0, 1));
    EXPECT_EQ(-1, f.getOperationStatus());
    EXPECT_EQ("", f.getFrameTypeString(2, 0));
    EXPECT_EQ(-1, f.getOperationStatus());
    EXPECT_EQ(1u, f.getNICCardIndex(1));
    EXPECT_EQ(4294967295u, f.getNICFrameTypeIndex(1));
    // Here the frame type comes first: type 0, interface row 1.
    EXPECT_EQ("eth1", f.getInterfaceName(0, 1));
}

struct CounterCase {
    const char* what;
    std::string body;
    std::string name;
    // Taking the reader as a pointer lets one test body cover the receive and transmit columns.
    int (*reader)(const std::string&, unsigned&);
    int status;
    unsigned value;
};

class CounterTest : public ::testing::TestWithParam<CounterCase> {};

TEST_P(CounterTest, ReadsItsColumn)
{
    nictest::NicRoot root;
    root.dev(GetParam().body);
    // A value no case expects, so a reader that fails without setting out to 0 is caught.
    unsigned v = 12345;
    EXPECT_EQ(GetParam().status, GetParam().reader(GetParam().name, v));
    EXPECT_EQ(GetParam().value, v);
}

// No blank stands between the colon and the first counter; the columns must come out as they do
// for the spaced line.
const std::string touching = "  eth0:7654321 890 3 0 0 0 0 0 2345678 901 4 0 0 0 0 0\n";
const std::string spaced = "  eth0: 7654321 890 3 0 0 0 0 0 2345678 901 4 0 0 0 0 0\n";
// The longer name comes first, so a match by prefix would find eth10 and give 100 instead of 5.
const std::string prefixes = devLine("eth10", 100, 100, 100, 100, 100, 100) + devLine("eth1", 1, 2, 3, 4, 5, 6);

// Of the devLine arguments, the first three numbers are received bytes, packets and errors, the
// last three the same for sending. 4294967296 + 7 leaves 7 modulo 2^32. The short line has tokens
// 0 to 9, so the packet count at token 10 is missing; 18446744073709551616 is 2^64, one more than
// fits.
INSTANTIATE_TEST_SUITE_P(
    Columns, CounterTest,
    ::testing::Values(CounterCase{"rx bytes", touching, "eth0", qxnic::_getRxOkByte, 0, 7654321},
                      CounterCase{"rx packets", touching, "eth0", qxnic::_getTotalRxPackets, 0, 890},
                      CounterCase{"rx errors", touching, "eth0", qxnic::_getRxErrorCount, 0, 3},
                      CounterCase{"rx misc", spaced, "eth0", qxnic::_getRxMisc, 0, 3},
                      CounterCase{"tx bytes", spaced, "eth0", qxnic::_getTxOkByte, 0, 2345678},
                      CounterCase{"tx packets", spaced, "eth0", qxnic::_getTotalTxPackets, 0, 901},
                      CounterCase{"tx errors", touching, "eth0", qxnic::_getTxErrorCount, 0, 4},
                      CounterCase{"tx misc", touching, "eth0", qxnic::_getTxMisc, 0, 4},
                      CounterCase{"exact name", prefixes, "eth1", qxnic::_getTotalTxPackets, 0, 5},
                      // 64-bit kernel counters wrap as Counter32 does, never stick at the top.
                      CounterCase{"above 2^32", devLine("eth0", 4294967296ULL + 7, 1, 0, 18446744073709551615ULL, 1, 0),
                                  "eth0", qxnic::_getRxOkByte, 0, 7},
                      CounterCase{"at 2^64-1", devLine("eth0", 1, 1, 0, 18446744073709551615ULL, 1, 0), "eth0",
                                  qxnic::_getTxOkByte, 0, 4294967295u},
                      // An interface that went away reads as a failure, not as a 0 baseline.
                      CounterCase{"gone", devLine("eth1", 1, 2, 3, 4, 5, 6), "eth0", qxnic::_getTotalTxPackets, -1, 0},
                      CounterCase{"short line", "  eth0: 1 2 3 0 0 0 0 0 9\n", "eth0", qxnic::_getTotalTxPackets, -1,
                                  0},
                      CounterCase{"not a number", "  eth0: 1 2 3 0 0 0 0 0 9 1x 0 0 0 0 0 0\n", "eth0",
                                  qxnic::_getTotalTxPackets, -1, 0},
                      CounterCase{"beyond 64 bits", "  eth0: 1 2 3 0 0 0 0 0 9 18446744073709551616 0 0 0 0 0 0\n",
                                  "eth0", qxnic::_getTotalTxPackets, -1, 0},
                      CounterCase{"header only", "", "eth0", qxnic::_getTotalTxPackets, -1, 0}),
    qxtest::NameByWhat());

TEST(StatisticsTest, CounterOperationsKeepTheLastReadingAndFailOnABadRow)
{
    nictest::NicRoot root;
    root.dev(devLine("eth0", 10, 20, 1, 30, 40, 2) + devLine("eth1", 1, 2, 3, 4, 5, 6));
    NICStatistics s;
    EXPECT_EQ(30u, s.getTxOkByte(0));
    EXPECT_EQ(0, s.getOperationStatus());
    // The record holds what the call above read.
    EXPECT_EQ(30u, s.record(0)->getTxOkByte());
    EXPECT_EQ(2u, s.getStatisticsIndex(1));

    EXPECT_EQ(4294967295u, s.getTotalTxPackets(2));
    EXPECT_EQ(-1, s.getOperationStatus());

    // eth1 leaves: its row fails instead of answering 0.
    root.dev(devLine("eth0", 10, 20, 1, 30, 41, 2));
    // s was built while eth1 was listed, so row 1 is still there, but the counter itself is read
    // from the table at the call.
    EXPECT_EQ(4294967295u, s.getTotalTxPackets(1));
    EXPECT_EQ(-1, s.getOperationStatus());
    EXPECT_EQ(41u, s.getTotalTxPackets(0));
    EXPECT_EQ(0, s.getOperationStatus());

    NICError e;
    EXPECT_EQ(2u, e.getTotalTxErrorPacket(0));
    EXPECT_EQ(1u, e.getTotalRxErrorPacket(0));
    // Reading the totals leaves this other figure of the record at 0.
    EXPECT_EQ(0u, e.record(0)->getTxErrorPacket());
}

}   // namespace
