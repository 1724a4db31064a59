// The trap-to-record mapping, the sender check and the callback, on PDUs
// built in-process.
#include "pdu.h"
#include "receiver.h"
#include "trapmap.h"

#include "daemon.h"
#include "qxevtapi.h"
#include "qxpaths.h"
#include "qxtest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <map>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using lertest::Pdu;

const char ENT[] = "1.3.6.1.4.1.47319.2.23";
// The enterprise plus the specific type 7: the section that writeIni writes and that standard()
// traps lead to.
const char KEY[] = "1.3.6.1.4.1.47319.2.23.7";
// A marker for writeIni, which leaves the key out; the text itself does not get into the file.
const char ABSENT[] = "<absent>";

// A complete section that the mapping accepts. Tests change one or two keys of it, so a refusal
// can be traced to the change. A vector of pairs keeps the keys in this order in the file.
const std::vector<std::pair<std::string, std::string>> BASE = {
    {"RecordType", "2"},         {"SELVersion", "4"},   {"GeneratorId", "32"},      {"GeneratorLun", "0"},
    {"SensorType", "210"},       {"SensorNumber", "5"}, {"EventTrigger", "7"},      {"EventData1", "1"},
    {"EventData2", "v1:4,v2:4"}, {"EventData3", "16"},  {"AdditionalInfo", "v1,v3"}};

// Calls the mapping code directly in the test process, with a private file tree for the mapping
// file and the event log and with log messages captured. SetUp writes the unchanged section, so a
// test calls writeIni only when it needs something else.
class TrapMap : public ::testing::Test {
protected:
    void SetUp() override { writeIni({}); }

    // The base section with some keys changed (ABSENT drops a key).
    void writeIni(const std::map<std::string, std::string>& changes, const std::string& extra = "")
    {
        std::string text = std::string("[") + KEY + "]\n";
        for (const auto& kv : BASE) {
            // Only the keys of BASE are looked up, so another key in changes has no effect.
            // Further sections go in through extra, which is appended as it stands and needs its
            // own header.
            auto c = changes.find(kv.first);
            std::string value = c != changes.end() ? c->second : kv.second;
            if (value != ABSENT)
                text += kv.first + "=" + value + "\n";
        }
        root.write(kTrapMapFile, text + extra);
    }

    // The standard trap: v1 text, the type, two packed values, last name below the enterprise.
    static void standard(Pdu& p, long a = 2, long b = 5)
    {
        // With the defaults, the third and fourth variables pack to 0x25 under "v1:4,v2:4". The
        // last name, ENT.1.4, and the type's final 7 give KEY.
        p.str(std::string(ENT) + ".1.1", "disk0")
            .objid(std::string(ENT) + ".1.2", std::string(ENT) + ".0.7")
            .integer(std::string(ENT) + ".1.3", a)
            .integer(std::string(ENT) + ".1.4", b);
    }

    // Captured lines carry the facility together with the level, so LOG_DAEMON is added before
    // comparing.
    static bool logged(int level, const std::string& text) { return qxtest::LogCapture::has(LOG_DAEMON | level, text); }
    static std::string allLogged()
    {
        std::string s;
        for (const auto& l : qxtest::LogCapture::lines())
            s += std::to_string(l.first) + " " + l.second + "\n";
        return s;
    }

    qxtest::FixtureRoot root;
    qxtest::LogCapture capture;
};

// The key is the last variable's name plus the number after the last dot of the second variable's
// text. Names below ENT are cut back to ENT: ENT.4.1 with a type ending in 9 gives ENT.9. The
// exact name 1.3.6.1.4.1.32.1.0 is replaced by ENT, while one arc more leaves it as it is.
TEST_F(TrapMap, KeysComeFromTheLastNameAndTheSecondValue)
{
    // The number must fit 32 unsigned bits: 4294967295 passes, 4294967296 does not. A trailing
    // dot, a negative number and the integer 7, whose text has no dot, are refused too.
    struct Case {
        const char* lastName;
        u_char typeKind;   // 'o' objid, 's' string, 'a' ipaddress, 'i' integer, 'n' null
        const char* typeValue;
        const char* key;   // "" when the trap is dropped
        const char* message;
    } cases[] = {
        {"1.3.6.1.4.1.47319.2.23.4.1", 'o', "1.3.6.1.4.1.47319.2.23.0.9", "1.3.6.1.4.1.47319.2.23.9", nullptr},
        {"1.3.6.1.4.1.9999.1", 'o', "1.3.6.1.4.1.9999.0.3", "1.3.6.1.4.1.9999.1.3", nullptr},
        {"1.3.6.1.4.1.47319.2.23", 's', "x.5", "1.3.6.1.4.1.47319.2.23.5", nullptr},
        {"1.3.6.1.4.1.32.1.0", 's', "type.12", "1.3.6.1.4.1.47319.2.23.12", nullptr},
        {"1.3.6.1.4.1.32.1.0.1", 's', "1.4", "1.3.6.1.4.1.32.1.0.1.4", nullptr},
        {"1.3.6.1.4.1.47319.2", 'a', "10.1.2.3", "1.3.6.1.4.1.47319.2.3", nullptr},
        {"1.3.6.1.4.1.47319.2.23.1", 's', "1.4294967295", "1.3.6.1.4.1.47319.2.23.4294967295", nullptr},
        {"1.3.6.1.4.1.47319.2.23.1", 'i', "7", "", "Bad Trap Type, TRAP NOT ACCEPTED! trap=1.3.6.1.4.1.47319.2.23"},
        {"1.3.6.1.4.1.47319.2.23.1", 's', "1.2.", "", "Bad Trap Type, TRAP NOT ACCEPTED! trap=1.3.6.1.4.1.47319.2.23"},
        {"1.3.6.1.4.1.47319.2.23.1", 's', "1.-2", "", "Bad Trap Type, TRAP NOT ACCEPTED! trap=1.3.6.1.4.1.47319.2.23"},
        {"1.3.6.1.4.1.47319.2.23.1", 's', "1.4294967296", "",
         "Bad Trap Type, TRAP NOT ACCEPTED! trap=1.3.6.1.4.1.47319.2.23"},
        {"1.3.6.1.4.1.47319.2.23.1", 'n', "", "", "SnmpGetVb: Unknown type (5)"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so a message left by an earlier one cannot satisfy the check.
        qxtest::LogCapture::lines().clear();
        Pdu p;
        // Fills the first position: the type must come second and the deciding name last.
        p.str("1.3.6.1.2.1.1.1.0", "first");
        switch (c.typeKind) {
        case 'o':
            p.objid("1.3.6.1.2.1.1.2.0", c.typeValue);
            break;
        case 's':
            p.str("1.3.6.1.2.1.1.2.0", c.typeValue);
            break;
        case 'a':
            p.ip("1.3.6.1.2.1.1.2.0", c.typeValue);
            break;
        case 'i':
            p.integer("1.3.6.1.2.1.1.2.0", atol(c.typeValue));
            break;
        default:
            p.null("1.3.6.1.2.1.1.2.0");
            break;
        }
        p.integer(c.lastName, 1);
        std::string key;
        bool ok = BuildTrapKey(p.get(), key);
        EXPECT_EQ(ok, *c.key != '\0') << c.lastName << " " << c.typeValue;
        // The key is compared only when the call succeeds; for a refused trap only the result and
        // the message count.
        if (ok) {
            EXPECT_EQ(key, c.key);
        }
        if (c.message != nullptr) {
            EXPECT_TRUE(logged(LOG_WARNING, c.message)) << allLogged();
        }
    }
}

TEST_F(TrapMap, TrapsWithoutKeyOrWithAnOverlongOneAreDroppedAndLogged)
{
    // No variables and no sender set, hence "unknown" and 0 in the message. The next PDU shows
    // that one variable is not enough either, as name and type come from different positions.
    Pdu none;
    Pdu one;
    one.setSender("192.0.2.7", 1620);
    one.integer("1.3.6.1.4.1.47319.2.23.1", 1);
    Pdu longKey;
    std::string name = "1.3.6.1.4.1.9999";
    for (int i = 0; i < 45; ++i)
        name += ".12345";   // 16 + 45 * 6 characters: beyond the 257 of a section name
    // The name has 16 + 270 = 286 characters, and the ".1" taken from the type makes the 288 that
    // the message reports.
    longKey.str("1.3.6.1.2.1.1.1.0", "first").str("1.3.6.1.2.1.1.2.0", "t.1").integer(name, 1);
    _TData rec;
    EXPECT_FALSE(ProcessTrap(&rec, none.get(), nullptr));
    EXPECT_TRUE(logged(LOG_WARNING, "Trap from unknown without identifier and type (0 variables), TRAP NOT ACCEPTED!"))
        << allLogged();
    EXPECT_FALSE(ProcessTrap(&rec, one.get(), nullptr));
    EXPECT_TRUE(
        logged(LOG_WARNING, "Trap from 192.0.2.7:1620 without identifier and type (1 variables), TRAP NOT ACCEPTED!"))
        << allLogged();
    EXPECT_FALSE(ProcessTrap(&rec, longKey.get(), nullptr));
    EXPECT_NE(allLogged().find("Trap key of 288 characters too long, TRAP NOT ACCEPTED! trap=1.3.6.1.4.1.9999.12345"),
              std::string::npos)
        << allLogged();
}

TEST_F(TrapMap, AnAcceptedTrapFillsEveryFieldOfTheRecord)
{
    Pdu p;
    standard(p);
    _TData rec;
    // Filled with a pattern other than zero, so that a field ProcessTrap does not set shows up in
    // the comparison.
    memset(&rec, 0xAA, sizeof rec);
    ASSERT_TRUE(ProcessTrap(&rec, p.get(), nullptr)) << allLogged();
    // Bytes 0 and 1 are the record id and bytes 3 to 6 the timestamp. Both are zero here; a record
    // read back from the log has them filled in. The rest follows BASE, with 0x25 packed from 2
    // and 5.
    const unsigned char expected[16] = {0, 0, 2, 0, 0, 0, 0, 32, 0, 4, 210, 5, 7, 1, 0x25, 16};
    EXPECT_EQ(memcmp(&rec.SELdata, expected, 16), 0);
    EXPECT_STREQ(rec.additionalInfo, "disk0!2");
    EXPECT_TRUE(logged(LOG_INFO, std::string("TRAP ACCEPTED! trap=") + KEY)) << allLogged();
}

TEST_F(TrapMap, RefusedFieldsNameTheFirstBadKey)
{
    // A low byte of 255 is refused as well as 255 itself: 511 is 0x1FF and 767 is 0x2FF. For the
    // event data, 0 and 256 are refused, both with a low byte of 0, and so is plain text.
    struct Case {
        const char* key;
        const char* value;
        const char* message;   // nullptr: dropped without a word
    } cases[] = {
        {"RecordType", ABSENT, nullptr},
        {"RecordType", "255", nullptr},
        {"SELVersion", "511", "Bad SEL Version"},
        {"GeneratorId", ABSENT, "Bad Generator Id"},
        {"GeneratorLun", "-1", "Bad Generator Lun"},
        {"SensorType", "255", "Bad Sensor Type"},
        {"SensorNumber", ABSENT, "Bad Sensor Number"},
        {"EventTrigger", "767", "Bad Event Trigger"},
        {"EventData1", ABSENT, "Bad Event Data1"},
        {"EventData2", ABSENT, "Bad Event Data2"},
        {"EventData2", "0", "Bad Event Data2"},
        {"EventData3", "0", "Bad Event Data3"},
        {"EventData3", "256", "Bad Event Data3"},
        {"EventData3", "Not available", "Bad Event Data3"},
    };
    for (const Case& c : cases) {
        // One key is changed at a time and the others stay good, so the message has to name that
        // key.
        writeIni({{c.key, c.value}});
        qxtest::LogCapture::lines().clear();
        Pdu p;
        standard(p);
        _TData rec;
        EXPECT_FALSE(ProcessTrap(&rec, p.get(), nullptr)) << c.key << "=" << c.value;
        if (c.message == nullptr) {
            // A missing or refused RecordType drops the trap without a log line, unlike the other
            // keys.
            EXPECT_TRUE(qxtest::LogCapture::lines().empty()) << allLogged();
        } else {
            EXPECT_TRUE(logged(LOG_WARNING, std::string(c.message) + ", TRAP NOT ACCEPTED! trap=" + KEY))
                << c.key << "=" << c.value << "\n"
                << allLogged();
            // Exactly one line: checking stops at the first bad field.
            EXPECT_EQ(qxtest::LogCapture::lines().size(), 1u) << allLogged();
        }
    }
}

// The first variable listed takes the highest bits of the byte and the next ones follow below.
// "v1:1,v2:1,v3:6" with 1, 1 and 3 gives 0x80 + 0x40 + 3 = 0xC3. Widths may add up to 8 at most; 5
// + 4 is refused.
TEST_F(TrapMap, EventDataPacksVariablesFromTheTopOrTakesAConstant)
{
    // Without a width a variable takes all 8 bits, so 300 becomes 300 - 256 = 44. A value wider
    // than its field is shifted and then cut to the byte: 7 in two bits is 7 * 64 = 448, or 0x1C0,
    // which leaves 0xC0.
    struct Case {
        const char* setting;
        std::vector<std::string> values;   // variables 3.. ; "-" an integer -3, "s:" a string
        int expected;                      // -1: refused
    } cases[] = {
        {"v1:4,v2:4", {"2", "5"}, 0x25},
        {" v1 : 4 , V2:4 ", {"2", "5"}, 0x25},
        {"v1", {"300"}, 44},
        {"v1:2", {"7"}, 0xC0},   // not cut to its width
        {"v1:1,v2:1,v3:6", {"1", "1", "3"}, 0xC3},
        {"v1:5,v2:4", {"2", "5"}, -1},   // 9 bits
        {"v1:0", {"2"}, -1},
        {"v1:9", {"2"}, -1},
        {"v1:-1", {"2"}, -1},
        {"v1:", {"2"}, -1},
        {"v", {"2"}, -1},
        {"v1x", {"2"}, -1},
        {"v1,w2", {"2", "5"}, -1},
        {"v1:4,,v2:4", {"2", "5"}, -1},
        {"v3", {"2"}, -1},   // no such variable
        {"v1", {"-"}, -1},   // negative
        {"v1", {"s:abc"}, -1},
        {"v1", {"s:100000000000000000000001"}, 1},   // 10^24 + 1, taken modulo 256
        {"16", {}, 16},
        {"x1", {}, -1},
    };
    for (const Case& c : cases) {
        writeIni({{"EventData2", c.setting}});
        Pdu p;
        // These two variables are not counted by the v numbers of the event data: v1 is the third
        // variable of the trap. The second supplies the 7 for the key.
        p.str(std::string(ENT) + ".1.1", "a").objid(std::string(ENT) + ".1.2", "1.7");
        int i = 0;
        for (const std::string& v : c.values) {
            std::string name = std::string(ENT) + ".2." + std::to_string(++i);
            if (v == "-")
                p.integer(name, -3);
            else if (v.rfind("s:", 0) == 0)
                p.str(name, v.substr(2));
            else
                p.integer(name, atol(v.c_str()));
        }
        // The last name lies below ENT and so leads to KEY. This variable can be reached as well:
        // with one value listed it is v2, and v3 is the first number past the end.
        p.integer(std::string(ENT) + ".1.9", 0);
        _TData rec;
        bool ok = ProcessTrap(&rec, p.get(), nullptr);
        EXPECT_EQ(ok, c.expected >= 0) << c.setting;
        // A refused trap has no packed byte to compare, so the field is read only after success.
        if (ok && c.expected >= 0) {
            EXPECT_EQ(rec.SELdata.eventData2, c.expected) << c.setting;
        }
    }
}

// Here v1 is the trap's first variable, unlike in the event data. Missing variables, empty texts
// and unknown items such as x1 add nothing, not even a separator, and the remaining texts are
// joined with "!".
TEST_F(TrapMap, AdditionalTextJoinsVariableTexts)
{
    std::string seventy(70, 'x');
    struct Case {
        const char* setting;
        const char* expected;   // nullptr: the trap is refused
    } cases[] = {
        {"v1,v2", "abc!def.7"},    {"v1, v20", "abc!"}, {"x1,v1", "abc"},
        {"v0,v3", "abc!"},           // v0 is the first variable
        {"v1,v3,v2", "abc!def.7"},   // v3 is empty: it adds neither text nor separator
        {"v3,v1", "abc"},          {"v3,v3", ""},       {"v4,v5,v6,v7", "42!1.3.6.1.4!10.1.2.3!7"},
        {"v8", "-1294967296"},   // Gauge32 3000000000 as the signed word
        {"v9", nullptr},         // a line feed cannot go into the record
    };
    for (const Case& c : cases) {
        qxtest::LogCapture::lines().clear();
        Pdu p;
        // The second text must end in ".7", or the key would not lead to KEY's section. The 64-bit
        // counter shows its high word, 7, and not 99. The gauge is read as a signed 32-bit word:
        // 3000000000 - 4294967296 = -1294967296.
        p.str("1.3.6.1.4.1.47319.2.23.1.1", "abc")
            .str("1.3.6.1.4.1.47319.2.23.1.2", "def.7")
            .str("1.3.6.1.4.1.47319.2.23.1.3", "")
            .integer("1.3.6.1.4.1.47319.2.23.1.4", 42)
            .objid("1.3.6.1.4.1.47319.2.23.1.5", "1.3.6.1.4")
            .ip("1.3.6.1.4.1.47319.2.23.1.6", "10.1.2.3")
            .counter64("1.3.6.1.4.1.47319.2.23.1.7", 7, 99)
            .gauge("1.3.6.1.4.1.47319.2.23.1.8", 3000000000ul)
            .str("1.3.6.1.4.1.47319.2.23.1.9", "two\nlines")
            .integer("1.3.6.1.4.1.47319.2.23.1.10", 1);
        // The packed data reads variables 3 and 4: give them numbers here.
        writeIni({{"AdditionalInfo", c.setting}, {"EventData2", "16"}});
        _TData rec;
        bool ok = ProcessTrap(&rec, p.get(), nullptr);
        if (c.expected == nullptr) {
            EXPECT_FALSE(ok) << c.setting;
            // The message is checked as well, so that a refusal for another reason does not pass
            // for this one.
            EXPECT_TRUE(
                logged(LOG_WARNING, std::string("Bad Additional Info (CR, LF or NUL), TRAP NOT ACCEPTED! trap=") + KEY))
                << allLogged();
        } else {
            ASSERT_TRUE(ok) << c.setting << "\n" << allLogged();
            EXPECT_STREQ(rec.additionalInfo, c.expected) << c.setting;
        }
    }
    // Missing: accepted with an empty text. Long texts are cut at 79.
    writeIni({{"AdditionalInfo", ABSENT}, {"EventData2", "16"}});
    qxtest::LogCapture::lines().clear();
    Pdu p;
    p.str("1.3.6.1.4.1.47319.2.23.1.1", seventy)
        .str("1.3.6.1.4.1.47319.2.23.1.2", "t.7")
        .integer("1.3.6.1.4.1.47319.2.23.1.3", 1);
    _TData rec;
    ASSERT_TRUE(ProcessTrap(&rec, p.get(), nullptr));
    // A missing AdditionalInfo is the one absent key that does not cost the trap: it gives an
    // empty text and a warning.
    EXPECT_STREQ(rec.additionalInfo, "");
    EXPECT_TRUE(logged(LOG_WARNING, std::string("No Addtional Info for the trap=") + KEY)) << allLogged();
    writeIni({{"AdditionalInfo", "v1,v1"}, {"EventData2", "16"}});
    // The same PDU is mapped a second time with only the file changed, so ProcessTrap must read
    // the settings anew and leave the PDU usable.
    ASSERT_TRUE(ProcessTrap(&rec, p.get(), nullptr));
    // 70 characters, the separator and 8 more make 79, so the cut falls inside the second copy.
    EXPECT_EQ(std::string(rec.additionalInfo), seventy + "!" + std::string(8, 'x'));
}

// With no Communities line only "public" passes, and with no Hosts line the sender's address is
// not limited. A community must match in full, as "publi" shows. An entry in Hosts that is not an
// address, such as "some-name", matches nothing here and so does not open the list.
TEST_F(TrapMap, OnlyAllowedCommunitiesAndHostsGetThrough)
{
    struct Case {
        const char* settings;   // the [qxlersvc] section, or ""
        const char* community;
        const char* sender;
        bool allowed;
        const char* message;
    } cases[] = {
        {"", "public", "127.0.0.1", true, nullptr},
        {"", "private", "127.0.0.1", false,
         "Trap from 127.0.0.1:40000 with a community not allowed, TRAP NOT ACCEPTED!"},
        {"", "publi", "127.0.0.1", false, "Trap from 127.0.0.1:40000 with a community not allowed, TRAP NOT ACCEPTED!"},
        {"Communities=ops, monitor\n", "monitor", "127.0.0.1", true, nullptr},
        {"Communities=ops, monitor\n", "public", "127.0.0.1", false,
         "Trap from 127.0.0.1:40000 with a community not allowed, TRAP NOT ACCEPTED!"},
        {"Hosts=127.0.0.2\n", "public", "127.0.0.1", false,
         "Trap from 127.0.0.1:40000, a host not allowed, TRAP NOT ACCEPTED!"},
        {"Hosts=10.0.0.1, 127.0.0.1\n", "public", "127.0.0.1", true, nullptr},
        {"Hosts=some-name\n", "public", "127.0.0.1", false,
         "Trap from 127.0.0.1:40000, a host not allowed, TRAP NOT ACCEPTED!"},
    };
    for (const Case& c : cases) {
        // The settings go into a section of their own after the mapping, and an empty string
        // leaves just its header, which tests the defaults.
        writeIni({}, std::string("[qxlersvc]\n") + c.settings);
        qxtest::LogCapture::lines().clear();
        Pdu p(SNMP_MSG_TRAP, c.community);
        p.setSender(c.sender, 40000);
        EXPECT_EQ(TrapSenderAllowed(p.get(), LersvcIniPath().c_str()), c.allowed) << c.settings << c.community;
        if (c.message != nullptr) {
            EXPECT_TRUE(logged(LOG_WARNING, c.message)) << allLogged();
        }
    }
}

// The callback returns 1 whether it records the trap or drops it, so only the number of records
// tells the two apart.
TEST_F(TrapMap, TheCallbackWritesOneRecordOnlyForAllowedTraps)
{
    writeIni({}, "[qxlersvc]\nCommunities=public\n");
    auto count = []() {
        int n = -1;
        QXEL_GetNumberOfEvents(&n);
        return n;
    };
    {
        // Each of the three PDUs fails exactly one condition: the community, the PDU type or the
        // operation. In all other respects they match the good trap below, so a dropped check
        // would show as a record.
        Pdu refused(SNMP_MSG_TRAP, "private");
        standard(refused);
        EXPECT_EQ(TrapNotification(NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE, nullptr, 0, refused.get(), nullptr), 1);
        Pdu notATrap(SNMP_MSG_TRAP2);
        standard(notATrap);
        EXPECT_EQ(TrapNotification(NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE, nullptr, 0, notATrap.get(), nullptr), 1);
        Pdu timedOut;
        standard(timedOut);
        EXPECT_EQ(TrapNotification(NETSNMP_CALLBACK_OP_TIMED_OUT, nullptr, 0, timedOut.get(), nullptr), 1);
    }
    EXPECT_EQ(count(), 0);
    Pdu good;
    standard(good);
    EXPECT_EQ(TrapNotification(NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE, nullptr, 0, good.get(), nullptr), 1);
    ASSERT_EQ(count(), 1);
    EvtStruct e;
    ASSERT_EQ(QXEL_ReadEventLogEntry(0, &e), 0);
    EXPECT_EQ(e.selEntry.sensorType, 210);
    EXPECT_EQ(e.selEntry.eventData2, 0x25);
    EXPECT_STREQ(e.szAddString, "disk0!2");
}

// The first half needs no privileges, as the address cannot be opened at all. The second runs the
// real receive loop in this thread and stops it with a signal, as a service would be stopped.
TEST_F(TrapMap, ASessionThatCannotListenIsLoggedAndASignalEndsTheLoopWithStatusZero)
{
    EXPECT_EQ(OpenTrapSession("nosuchdomain:/x"), nullptr);
    EXPECT_NE(allLogged().find("qxlersvc: "), std::string::npos) << allLogged();

    // Port 0 lets the kernel choose a free port, so the test needs neither root nor an unused port
    // 162.
    netsnmp_session* s = OpenTrapSession("udp:127.0.0.1:0");
    ASSERT_NE(s, nullptr) << allLogged();
    g_bRunning = 1;
    // Must come before the killer thread starts: with the default action SIGTERM would end the
    // whole test program.
    InstallSignalHandlers();
    // The signal is aimed at the thread that waits in select. One sent to the process could be
    // delivered to the killer thread, and select would then sleep on until its time-out.
    pthread_t self = pthread_self();
    std::thread killer([self]() {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        pthread_kill(self, SIGTERM);
    });
    auto start = std::chrono::steady_clock::now();
    int status = RunTrapReceiver(s);
    // A std::thread that is destroyed while still joinable terminates the program, so the join
    // comes before the checks.
    killer.join();
    EXPECT_EQ(status, 0);
    // Woken by the signal, not by the 5-second time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    snmp_close(s);
    // Signal actions and the flag belong to the whole process. Left as they are, the flag would
    // make a later receive loop return at once.
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    g_bRunning = 1;
}

TEST_F(TrapMap, AReceiveBufferSmallerThanAskedIsLogged)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    // More than any kernel grants one socket.
    int obtained = SetReceiveBuffer(fd, INT_MAX);
    close(fd);
    // SetReceiveBuffer returns 0 when the size cannot be read, so a positive value shows that the
    // kernel reported one.
    EXPECT_GT(obtained, 0);
    EXPECT_LT(obtained, INT_MAX);
    // The expected text is built from the returned size, so the log and the return value must
    // agree.
    EXPECT_TRUE(logged(LOG_WARNING, "qxlersvc: receive buffer of " + std::to_string(obtained) + " bytes, " +
                                        std::to_string(INT_MAX) + " asked: a burst of traps may be lost"))
        << allLogged();
}

}   // namespace

namespace {

// Variables are numbered from 1. A name is cut to 127 characters even though this buffer has room
// for 255, while the value is cut to its buffer: 5 bytes hold "abcd" and the terminating zero.
TEST(SnmpGetVb, CutsNamesAt127AndValuesToTheBuffer)
{
    lertest::Pdu p;
    std::string longName = "1.3.6.1.4.1";
    while (longName.size() < 200)
        longName += ".9999";
    p.str(longName, "abcdefgh").ip("1.3.6.1.2", "192.0.2.1");
    char name[256], value[5];
    ASSERT_TRUE(SnmpGetVb(p.get(), 1, name, sizeof name, value, sizeof value));
    EXPECT_EQ(std::string(name), longName.substr(0, 127));
    EXPECT_STREQ(value, "abcd");
    char ip[32];
    // A null name with size 0 asks for the value alone.
    ASSERT_TRUE(SnmpGetVb(p.get(), 2, nullptr, 0, ip, sizeof ip));
    EXPECT_STREQ(ip, "192.0.2.1");
    // The PDU has two variables, so position 3 is refused.
    EXPECT_FALSE(SnmpGetVb(p.get(), 3, name, sizeof name, ip, sizeof ip));
    // An address of the wrong length, as a sender may put it on the wire, is not read past its end.
    lertest::Pdu bad;
    unsigned char two[2] = {10, 1};
    // raw is used because ip() always writes 4 bytes. Reading four from this value would run two
    // past its end, so the variable has to be refused.
    bad.raw("1.3.6.1.2", ASN_IPADDRESS, two, sizeof two);
    EXPECT_FALSE(SnmpGetVb(bad.get(), 1, nullptr, 0, ip, sizeof ip));
}

}   // namespace
