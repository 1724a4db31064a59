/*
 * Checks SnmpOid parsing, printing and ordering, then SnmpValue's type words, text parsing,
 * conversions and copies, and finally two rendering helpers. Much of the work is done by tables: a
 * row holds an input and its expected result, and a loop feeds it to the parser and reads it back
 * through the accessors. For values the type word is parsed before the contents, because the type
 * decides how the text is read. Many rows sit at the edges of 32 bits, where signed and unsigned
 * readings differ.
 */
#include "oid.h"
#include "value.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct OidCase {
    const char* text;
    bool ok;
    // Empty for rejected text: a failed parse must leave no arcs behind.
    std::vector<uint32_t> arcs;
};

TEST(SnmpOid, ParsesDottedText)
{
    // A trailing dot adds an arc 0, so "." alone is one arc. The limit is the value 4294967295,
    // not the digit count, so leading zeros pass. 184467440737095516160 is ten times 2^64: a
    // 64-bit sum checked only at the end would have wrapped to 0 and passed.
    const OidCase cases[] = {
        {"", true, {}},
        {".1.3.6", true, {1, 3, 6}},
        {".1.3.", true, {1, 3, 0}},
        {".", true, {0}},
        {".2147483647", true, {2147483647}},
        {".2147483648", true, {2147483648u}},
        {".1.4294967295.0", true, {1, 4294967295u, 0}},
        {".00004294967295", true, {4294967295u}},
        {".1.4294967296", false, {}},
        {".1.99999999999", false, {}},
        {".1.184467440737095516160", false, {}},
        {"1.3.6", false, {}},
        {".1..3", false, {}},
        {".1.a", false, {}},
        {".1.-3", false, {}},
        {".1. 3", false, {}},
        {".1.3x", false, {}},
    };
    for (const OidCase& c : cases) {
        // Starts with arcs of its own, so that a parse which keeps old ones fails the comparison
        // below.
        SnmpOid oid(".9.9");
        EXPECT_EQ(oid.parse(c.text), c.ok) << c.text;
        std::vector<uint32_t> arcs;
        for (int i = 0; i < oid.idSize(); ++i)
            arcs.push_back(oid.idAt(i));
        EXPECT_EQ(arcs, c.arcs) << c.text;
    }
}

TEST(SnmpOid, PrintsWithLeadingDotAndCutsAt254)
{
    EXPECT_STREQ(SnmpOid("").asString(), "");
    EXPECT_STREQ(SnmpOid(".1.3.6.1.4.1.47319.2.23.25.2.1.0").asString(), ".1.3.6.1.4.1.47319.2.23.25.2.1.0");
    // The argument counts arcs, not characters; zero and negative counts give an empty string.
    EXPECT_STREQ(SnmpOid(".1.3.6").asString(2), ".1.3");
    EXPECT_STREQ(SnmpOid(".1.3.6").asString(0), "");
    EXPECT_STREQ(SnmpOid(".1.3.6").asString(-1), "");

    // 40 arcs of 8 characters make 320, well over the limit. 254 is 31 * 8 + 6, so the cut falls
    // inside the 32nd arc and leaves ".12345" of it.
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += ".1234567";
    SnmpOid longOid(text.c_str());
    // Shows that all arcs were parsed, so the shorter text below comes from printing.
    ASSERT_EQ(longOid.idSize(), 40);
    EXPECT_EQ(std::string(longOid.asString()), text.substr(0, 254));
}

TEST(SnmpOid, OrdersLikeSnmp)
{
    // An identifier sorts before any longer one that begins with it.
    EXPECT_LT(SnmpOid(".1.2").compare(SnmpOid(".1.2.0")), 0);
    EXPECT_LT(SnmpOid(".1.2.3").compare(SnmpOid(".1.3")), 0);
    EXPECT_GT(SnmpOid(".1.2147483647").compare(SnmpOid(".1.2")), 0);
    // Arcs compare as unsigned: read as signed, 4294967295 would be -1 and sort first. The first
    // differing arc decides, even though the other identifier is longer.
    EXPECT_GT(SnmpOid(".1.4294967295").compare(SnmpOid(".1.2147483647.5")), 0);
    EXPECT_GT(SnmpOid(".1.2147483648").compare(SnmpOid(".1.2147483647")), 0);
    EXPECT_STREQ(SnmpOid(".1.4294967295.2147483648").asString(), ".1.4294967295.2147483648");
    EXPECT_EQ(SnmpOid(".1.2").compare(SnmpOid(".1.2")), 0);
}

TEST(SnmpValue, TypeWords)
{
    SnmpValue v(SNMP_READWRITE, SNMP_INTEGER);
    EXPECT_STREQ(v.typeAsString(), "integer");
    const char* accepted[] = {"OCTET", "Integer", "counter", "gauge", "ipaddress", "objectid", "string", "timeticks"};
    for (const char* w : accepted) {
        SnmpValue t;
        EXPECT_TRUE(t.parseType(w)) << w;
    }
    const char* rejected[] = {"objid", "unsigned", "", "int", "counter64"};
    for (const char* w : rejected) {
        // Starts from a known type and access, so that a rejected word which changes either one is
        // noticed.
        SnmpValue t(SNMP_READONLY, SNMP_GAUGE);
        EXPECT_FALSE(t.parseType(w)) << w;
        EXPECT_EQ(t.getType(), SNMP_GAUGE);
        EXPECT_EQ(t.getAccess(), SNMP_READONLY);
    }
    EXPECT_STREQ(SnmpValue().typeAsString(), "*UNDEFINED*");
}

struct ValueCase {
    const char* type;
    const char* input;   // what snmpd passes on the command line
    const char* shown;   // asString afterwards
};

TEST(SnmpValue, ParsesWhatSnmpdSends)
{
    // Integers clamp to the signed 32-bit range and unsigned types to 4294967295. A negative gauge
    // is the same 32 bits read as signed: -294967296 + 4294967296 = 4000000000.
    const ValueCase cases[] = {
        {"integer", "-7", "-7"},
        {"integer", "12abc", "12"},
        {"integer", "abc", "0"},
        {"integer", "99999999999", "2147483647"},
        {"integer", "-99999999999", "-2147483648"},
        {"gauge", "-294967296", "4000000000"},   // u 4000000000 as snmpd prints it
        {"timeticks", "-1294967296", "3000000000"},
        {"counter", "4294967295", "4294967295"},
        {"counter", "3000000000", "3000000000"},
        {"gauge", "99999999999", "4294967295"},
        {"ipaddress", "10.1.2.3", "10.1.2.3"},
        {"ipaddress", "junk", "0.0.0.0"},
        {"objectid", ".1.3.6", ".1.3.6"},
        {"string", "two words", "two words"},
        {"string", "", ""},
    };
    for (const ValueCase& c : cases) {
        SnmpValue v;
        ASSERT_TRUE(v.parseType(c.type)) << c.type;
        // The result is true even for "junk", so the text compared next is what tells the cases
        // apart.
        EXPECT_TRUE(v.parseValue(c.input));
        EXPECT_STREQ(v.asString(), c.shown) << c.type << " " << c.input;
    }
}

TEST(SnmpValue, OctetArrivesAsHexPairs)
{
    SnmpValue v;
    ASSERT_TRUE(v.parseType("octet"));
    v.parseValue("c3 a9 0a 00 ff");
    ASSERT_EQ(v.getLength(), 5u);
    const unsigned char want[] = {0xc3, 0xa9, 0x0a, 0x00, 0xff};
    // Compared with an explicit length, since a C string comparison would end at the 00 after
    // three bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.getBytes()), 5),
              std::string(reinterpret_cast<const char*>(want), 5));

    // Empty text counts as a hex list with no pairs, so it clears the five bytes.
    v.parseValue("");
    EXPECT_EQ(v.getLength(), 0u);
    // Text that is no hex list (typed by hand) is kept as it came.
    v.parseValue("hello");
    EXPECT_STREQ(v.asString(), "hello");
}

TEST(SnmpValue, ConversionsAndBinaryContents)
{
    SnmpValue s(SNMP_READONLY, SNMP_STRING);
    s.setValue("42", 0);
    EXPECT_EQ(s.asInteger(), 42);
    SnmpValue o(SNMP_READONLY, SNMP_OBJID);
    o.setValue(".1.3", 0);
    EXPECT_EQ(o.asInteger(), 0);

    SnmpValue b(SNMP_READONLY, SNMP_OCTET_STRING);
    // The length is needed here: with 0 the copy would end at the NUL after "A".
    b.setValue("A\0B", 3);
    EXPECT_EQ(b.getLength(), 3u);

    SnmpValue c(SNMP_READONLY, SNMP_COUNTER);
    // The cast gives -1294967296, the same 32 bits; the counter type prints them unsigned.
    c.setValue(static_cast<int>(3000000000u));
    EXPECT_STREQ(c.asString(), "3000000000");
    SnmpValue i(SNMP_READONLY, SNMP_INTEGER);
    i.setValue(-5);
    EXPECT_STREQ(i.asString(), "-5");
    EXPECT_EQ(i.getLength(), 0u);
}

TEST(SnmpValue, CopiesDeeply)
{
    SnmpValue a(SNMP_READWRITE, SNMP_STRING);
    a.setValue("first", 0);
    SnmpValue b(a);
    SnmpValue c;
    c = a;
    // Changed after both copies were made, so storage shared by the copy constructor or the
    // assignment would show up.
    a.setValue("changed", 0);
    EXPECT_STREQ(b.asString(), "first");
    EXPECT_STREQ(c.asString(), "first");
    EXPECT_EQ(c.getAccess(), SNMP_READWRITE);
}

TEST(Renderers, ItoaAndDottedQuad)
{
    EXPECT_STREQ(itoa(-2147483647 - 1), "-2147483648");
    EXPECT_STREQ(ipAddressToString(htonl(0x0a010203)), "10.1.2.3");
}

}   // namespace
