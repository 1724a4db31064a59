// The agent runtime through the real peer: a private snmpd runs qxtestagt for
// every request, as it runs the suite's agents in production.
#include "snmp_peer.h"
#include "table.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using qxharness::SnmpResult;
using qxtestagt::Instance;
using qxtestagt::oidOf;

// How snmpwalk names each type word of the pass protocol (octet strings that
// are not printable text show as hex).
std::string toolType(const std::string& word)
{
    static const std::pair<const char*, const char*> names[] = {
        {"integer", "INTEGER"},     {"gauge", "Gauge32"}, {"counter", "Counter32"}, {"timeticks", "Timeticks"},
        {"ipaddress", "IpAddress"}, {"objectid", "OID"},  {"string", "STRING"},     {"octet", "Hex-STRING"},
    };
    for (const auto& n : names)
        if (word == n.first)
            return n.second;
    return "?" + word;
}

class RuntimeThroughSnmpd : public ::testing::Test {
protected:
    void SetUp() override
    {
        QX_REQUIRE_SNMPD();
        ASSERT_TRUE(snmpd.start({{qxtestagt::kBase, QX_TESTAGT}})) << snmpd.error();
    }

    std::string records() const { return root.read(qxtestagt::kRecordFile); }

    // A get that cannot be served from snmpd's result cache: the cache holds
    // only the last pass command line, so another request goes first.
    SnmpResult freshGet(const std::string& oid) const
    {
        snmpd.get(oidOf(".1.2.0"));
        return snmpd.get(oid);
    }

    qxtest::FixtureRoot root;   // QX_ROOT for snmpd and so for the agent
    qxharness::PrivateSnmpd snmpd;
};

TEST_F(RuntimeThroughSnmpd, WalkAnswersExactlyTheModelInOrder)
{
    SnmpResult walk = snmpd.walk(qxtestagt::kBase);
    ASSERT_EQ(walk.status, 0) << walk.err;
    EXPECT_EQ(walk.err, "");

    std::vector<Instance> model = qxtestagt::modelInstances();
    ASSERT_EQ(walk.rows.size(), model.size()) << walk.out;
    for (size_t i = 0; i < model.size(); ++i) {
        EXPECT_EQ(walk.rows[i].oid, model[i].oid);
        EXPECT_EQ(walk.rows[i].type, toolType(model[i].typeWord)) << model[i].oid;
        EXPECT_EQ(walk.rows[i].value, model[i].value) << model[i].oid;
        if (i > 0) {
            EXPECT_LT(qxtestagt::parseArcs(walk.rows[i - 1].oid), qxtestagt::parseArcs(walk.rows[i].oid));
        }
    }
}

struct NextCase {
    const char* request;    // below the base
    const char* expected;   // below the base; nullptr: nothing left in the subtree
};

const NextCase nextCases[] = {
    {"", ".1.1.0"},
    {".2", ".2.1.1.1"},   // shorter than any instance
    {".2.1.1", ".2.1.1.1"},
    {".2.1.1.0", ".2.1.1.1"},     // below the first row of a base-1 column
    {".2.1.1.2", ".2.1.1.4"},     // the refused row 3 hides only itself
    {".2.1.1.3", ".2.1.1.4"},     // within the refused row
    {".2.1.1.2.9", ".2.1.1.4"},   // longer than an instance
    {".2.1.1.3.0.0", ".2.1.1.4"},
    {".2.1.1.5", ".2.1.2.1"},   // the column carries out
    {".2.1.1.2147483647", ".2.1.2.1"},
    {".2.1.1.4294967295", ".2.1.2.1"},
    {".2.1.2.2", ".2.1.2.3"},              // the refused row belongs to one column only
    {".3.1.1", ".3.1.1.0"},                // base 0
    {".3.1.1.2147483647", ".4.1.1.2.1"},   // the first outer row is empty
    {".4.1.1.1.2147483647", ".4.1.1.2.1"},
    {".4.1.1.2", ".4.1.1.2.1"},
    {".4.1.1.2.2", ".4.1.1.4.1"},   // carry through an empty outer row
    {".4.1.1.2.2147483647", ".4.1.1.4.1"},
    {".4.1.1.4.3", ".5.1.1.2.7"},   // the last outer row is empty
    {".4.1.1.2147483647.2147483647", ".5.1.1.2.7"},
    {".5.1.1.2.8", ".5.1.1.2.300"},   // enumerated, not dense
    {".5.1.1.70000", ".5.1.1.70000.0"},
    {".5.1.1.70000.0.1", ".5.1.1.2147483647.2147483647"},
    {".5.1.1.2147483647.2147483647", ".5.1.2.2.7"},
    {".5.1.2.2147483647.2147483647", ".7.1.0"},   // the write-only .6.0 never answers
    {".6.0", ".7.1.0"},
    {".7.9.0", ".7.10.0"},
    {".7.10.0", nullptr},
};

TEST_F(RuntimeThroughSnmpd, GetNextAnswersTheTrueSuccessor)
{
    for (const NextCase& c : nextCases) {
        std::string request = oidOf(c.request);
        Instance model;
        bool hasNext = qxtestagt::modelSuccessor(request, &model);
        SnmpResult r = snmpd.getNext(request);
        ASSERT_EQ(r.status, 0) << request << ": " << r.err;
        EXPECT_EQ(r.err, "") << request;
        ASSERT_EQ(r.rows.size(), 1u) << request << ": " << r.out;
        if (c.expected == nullptr) {
            EXPECT_FALSE(hasNext) << request;
            EXPECT_NE(r.rows[0].oid.compare(0, strlen(qxtestagt::kBase) + 1, std::string(qxtestagt::kBase) + "."), 0)
                << request << " answered " << r.out;
            continue;
        }
        ASSERT_TRUE(hasNext) << request;
        EXPECT_EQ(model.oid, oidOf(c.expected)) << request;
        EXPECT_EQ(r.rows[0].oid, oidOf(c.expected)) << request;
        EXPECT_EQ(r.rows[0].type, toolType(model.typeWord)) << request;
        EXPECT_EQ(r.rows[0].value, model.value) << request;
    }
}

struct SetCase {
    const char* object;   // below the base
    char letter;          // snmpset's type letter
    const char* value;
    const char* record;   // what the setter received
    const char* type;     // what a following get shows
    const char* shown;
};

// Unsigned values above 2^31 reach the agent printed as negative numbers, and
// octet strings as hex pairs: the setter must see the manager's value.
const SetCase setCases[] = {
    {".7.1.0", 'i', "-7", "rwInteger integer -7", "INTEGER", "-7"},
    {".7.2.0", 'u', "4000000000", "rwGauge gauge 4000000000", "Gauge32", "4000000000"},
    {".7.4.0", 't', "3000000000", "rwTimeticks timeticks 3000000000", "Timeticks", "3000000000"},
    {".7.5.0", 'a', "10.1.2.3", "rwIpAddress ipaddress 10.1.2.3", "IpAddress", "10.1.2.3"},
    {".7.6.0", 'o', ".1.3.6.1", "rwObjectId objectid .1.3.6.1", "OID", ".1.3.6.1"},
    {".7.7.0", 's', "two words", "rwString string two words", "STRING", "two words"},
    {".7.7.0", 's', "", "rwString string ", "STRING", ""},
    {".7.8.0", 'x', "C3A90A", "rwOctet octet c3 a9 0a", "Hex-STRING", "C3 A9 0A"},
};

TEST_F(RuntimeThroughSnmpd, SetReachesTheSetterAndAFollowingGetReturnsIt)
{
    std::string expectedRecords;
    for (const SetCase& c : setCases) {
        std::string oid = oidOf(c.object);
        SnmpResult set = snmpd.set(oid, c.letter, c.value);
        ASSERT_EQ(set.status, 0) << oid << " " << c.letter << " " << c.value << ": " << set.err;
        EXPECT_EQ(set.err, "");
        expectedRecords += std::string(c.record) + "\n";
        EXPECT_EQ(records(), expectedRecords);

        SnmpResult get = freshGet(oid);
        ASSERT_EQ(get.status, 0) << get.err;
        ASSERT_EQ(get.rows.size(), 1u) << get.out;
        EXPECT_EQ(get.rows[0].type, c.type) << oid;
        EXPECT_EQ(get.rows[0].value, c.shown) << oid;
    }
}

TEST_F(RuntimeThroughSnmpd, WriteOnlyObjectTakesASetButNeverAnswers)
{
    SnmpResult set = snmpd.set(oidOf(".6.0"), 'i', "5");
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(records(), "woInteger integer 5\n");

    SnmpResult get = freshGet(oidOf(".6.0"));
    ASSERT_EQ(get.rows.size(), 1u) << get.out;
    EXPECT_EQ(get.rows[0].type, "noSuchInstance");
}

struct RefusalCase {
    const char* object;
    char letter;
    const char* value;
    const char* reason;   // snmpset's "Reason:" word
    const char* record;   // what the setter received; nullptr: it is never called
};

const RefusalCase refusalCases[] = {
    {".7.1.0", 's', "text", "wrongType", nullptr},
    {".7.8.0", 's', "printable", "wrongType", nullptr},   // printable text arrives as string
    {".1.2.0", 'i', "1", "notWritable", nullptr},         // read-only scalar
    {".2.1.2.2", 's', "x", "notWritable", nullptr},       // read-only column
    {".7.9.0", 'i', "13", "wrongValue", "rwGuarded integer 13"},
    {".7.10.0", 'i', "5", "commitFailed", "rwFailing integer 5"},
    {".2.1.1.9", 'i', "1", "notWritable", nullptr},   // no such row
    {".2.1.1.3", 'i', "1", "notWritable", nullptr},   // the refused row
    {".9.0", 'i', "1", "notWritable", nullptr},       // no such object
};

TEST_F(RuntimeThroughSnmpd, EachRefusalReachesTheManagerAsItsError)
{
    std::string expectedRecords;
    for (const RefusalCase& c : refusalCases) {
        std::string oid = oidOf(c.object);
        SnmpResult set = snmpd.set(oid, c.letter, c.value);
        EXPECT_EQ(set.status, 2) << oid << ": " << set.out << set.err;
        EXPECT_NE(set.err.find(std::string("Reason: ") + c.reason), std::string::npos) << oid << ": " << set.err;
        EXPECT_NE(set.err.find("Failed object: " + oid), std::string::npos) << oid << ": " << set.err;
        if (c.record != nullptr)
            expectedRecords += std::string(c.record) + "\n";
        EXPECT_EQ(records(), expectedRecords) << oid;
    }
    // Nothing refused was stored.
    for (const char* object : {".7.1.0", ".7.9.0", ".7.10.0"}) {
        SnmpResult get = freshGet(oidOf(object));
        ASSERT_EQ(get.rows.size(), 1u) << get.out;
        EXPECT_EQ(get.rows[0].value, "0") << object;
    }
}

}   // namespace
