// The pass protocol as snmpd sees it, without snmpd: the agent binary run
// directly, its exit status, standard output and standard error.
#include "snmp_peer.h"
#include "table.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using qxtestagt::oidOf;

// Only the opening of the usage text. What follows "Where:" is not compared, so the descriptions
// there can change without breaking a test.
const char* const kBanner = "QXTESTAGT - QX Test SNMP Agent\n"
                            "\n"
                            "Usage: qxtestagt <cmd> <oid> [ <type> <value> ]\n"
                            "\n"
                            "Where:\n";

// Each test gets its own fixture object and so its own root. Within one test all agent runs share
// that root, which is how a value set by one process can be read back by the next.
class AgentCommandLine : public ::testing::Test {
protected:
    qxharness::ProcessResult run(const std::vector<std::string>& args) const
    {
        // The binary comes first as argv[0]; the arguments follow one by one, so empty words and
        // embedded newlines or quotes reach the agent unchanged.
        std::vector<std::string> argv = {QX_TESTAGT};
        argv.insert(argv.end(), args.begin(), args.end());
        return qxharness::runProcess(argv);
    }

    // The last complete line of the setters' record.
    std::string lastRecord() const
    {
        // A record counts as complete only when its newline is there. Otherwise the returned text
        // shows what was found, which makes the failing comparison readable.
        std::string all = root.read(qxtestagt::kRecordFile);
        if (all.empty() || all.back() != '\n')
            return "(no complete record: " + all + ")";
        all.pop_back();
        // With the final newline removed, the last one left ends the previous record: "a\nb\n"
        // gives "b", and "a\n" has none left and gives "a" whole.
        size_t newline = all.rfind('\n');
        return newline == std::string::npos ? all : all.substr(newline + 1);
    }

    qxtest::FixtureRoot root;
};

// One agent run: the arguments after the program name and the exact status and standard output
// expected for them.
struct CliCase {
    std::vector<std::string> args;
    int status;
    std::string out;
    bool banner;   // the usage banner on stderr; otherwise stderr stays empty
};

// A refused set reports its reason on standard output, and mostly still exits with 0; status 1
// with a reason is expected for a set without an identifier and for identifiers with no instance
// to set. A get or get-next that finds nothing exits with 1 and prints nothing.
TEST_F(AgentCommandLine, ExitStatusAndOutputOfEachRequestForm)
{
    const std::string title = oidOf(".1.2.0");
    // The rows run in order against one root. Two of the sets succeed, on .7.1.0 and .6.0, and no
    // later row reads either object; keep that in mind when adding a get.
    const std::vector<CliCase> cases = {
        {{}, 1, "", true},
        {{"help"}, 1, "", true},
        {{"-g"}, 1, "", false},   // a request never gets the banner
        {{"-s"}, 1, "wrong-value\n", false},
        {{"-g", title}, 0, title + "\ninteger\n42\n", false},
        {{"-G", title}, 0, title + "\ninteger\n42\n", false},
        {{"-n", title}, 0, oidOf(".2.1.1.1") + "\ninteger\n10\n", false},
        {{"-n", oidOf(".7.10.0")}, 1, "", false},   // nothing after the last instance
        {{"-x", title}, 1, "", false},
        {{"-g", "1.3.6"}, 1, "", false},
        {{"-g", title, "extra"}, 1, "", false},
        {{"-s", oidOf(".7.1.0"), "integer"}, 0, "wrong-value\n", false},
        {{"-s", oidOf(".7.1.0"), "float", "1"}, 0, "wrong-type\n", false},
        {{"-s", oidOf(".7.7.0"), "string", "a", "b\""}, 0, "wrong-value\n", false},   // 'a"b' as snmpd splits it
        {{"-s", oidOf(".7.7.0"), "string", "a", "", "c"}, 0, "wrong-value\n", false},
        {{"-s", oidOf(".7.7.0"), "string", "abc\"\n"}, 0, "wrong-value\n", false},   // 'abc\' as snmpd passes it
        {{"-s", oidOf(".7.1.0"), "string", "a", "b"}, 0, "wrong-type\n", false},
        {{"-s", title, "string", "a", "b"}, 0, "not-writable\n", false},
        {{"-s", oidOf(".2.1.1.3"), "integer"}, 1, "not-writable\n", false},
        {{"-g", oidOf(".6.0")}, 1, "", false},       // write-only
        {{"-g", oidOf(".2.1.1.3")}, 1, "", false},   // refused row
        {{"-g", oidOf(".2.1.1.0")}, 1, "", false},
        {{"-g", oidOf(".2.1.1.6")}, 1, "", false},
        {{"-g", oidOf(".3.1.1.0")}, 0, oidOf(".3.1.1.0") + "\ngauge\n100\n", false},
        {{"-g", oidOf(".4.1.1.1.1")}, 1, "", false},   // empty outer row
        {{"-g", oidOf(".4.1.1.2.2")}, 0, oidOf(".4.1.1.2.2") + "\ncounter\n202\n", false},
        {{"-g", oidOf(".5.1.1.70000.0")}, 0, oidOf(".5.1.1.70000.0") + "\ninteger\n70000\n", false},
        {{"-g", oidOf(".5.1.1.70000.1")}, 1, "", false},
        {{"-g", oidOf(".7.8.0")}, 0, oidOf(".7.8.0") + "\noctet\n 00 FF\n", false},
        {{"-s", oidOf(".7.1.0"), "integer", "5"}, 0, "", false},
        {{"-s", oidOf(".6.0"), "integer", "1"}, 0, "", false},
        {{"-s", oidOf(".7.1.0"), "string", "5"}, 0, "wrong-type\n", false},
        {{"-s", title, "integer", "5"}, 0, "not-writable\n", false},
        {{"-s", oidOf(".7.9.0"), "integer", "13"}, 0, "wrong-value\n", false},
        {{"-s", oidOf(".7.7.0"), "string", "two\nlines"}, 0, "wrong-value\n", false},
        {{"-s", oidOf(".7.6.0"), "objectid", "not an oid"}, 0, "wrong-value\n", false},
        {{"-s", oidOf(".7.10.0"), "integer", "1"}, 0, "commit-failed\n", false},
        {{"-s", oidOf(".9.0"), "integer", "1"}, 1, "not-writable\n", false},
        {{"-s", oidOf(".2.1.1.3"), "integer", "1"}, 1, "not-writable\n", false},
    };
    for (const CliCase& c : cases) {
        std::string words;
        // Brackets make empty words and word borders visible in a failure message.
        for (const std::string& a : c.args)
            words += " [" + a + "]";
        qxharness::ProcessResult r = run(c.args);
        EXPECT_EQ(r.status, c.status) << words;
        EXPECT_EQ(r.out, c.out) << words;
        if (c.banner) {
            // Compares just the leading part of standard error. Output shorter than the banner
            // compares unequal, so it fails the check without an exception.
            EXPECT_EQ(r.err.compare(0, strlen(kBanner), kBanner), 0) << words << ": " << r.err;
        } else {
            EXPECT_EQ(r.err, "") << words;
        }
    }
}

// One set followed by a get of the same object, with the record line the setter must leave in
// between.
struct ValueCase {
    const char* object;
    std::vector<std::string> typeAndWords;   // as snmpd passes them after the identifier
    const char* record;
    const char* type;    // the get's type line
    const char* shown;   // the get's value line
};

// Checks a value at three points: the set's silent success, the setter's record and the answer of
// a separate get process.
TEST_F(AgentCommandLine, SetterReceivesTheValueAndGetReturnsIt)
{
    // Unsigned types accept the negative form of a 32-bit value and wrap it by 4294967296:
    // -294967296 becomes 4000000000 and -1 becomes 4294967295. The type word is recorded in lower
    // case even when given as INTEGER. Octets are recorded as given, but read back in upper case
    // with a blank before each byte.
    const std::vector<ValueCase> cases = {
        {".7.1.0", {"INTEGER", "-7"}, "rwInteger integer -7", "integer", "-7"},
        {".7.2.0", {"gauge", "-294967296"}, "rwGauge gauge 4000000000", "gauge", "4000000000"},
        {".7.3.0", {"counter", "-1"}, "rwCounter counter 4294967295", "counter", "4294967295"},
        {".7.3.0", {"counter", "4294967295"}, "rwCounter counter 4294967295", "counter", "4294967295"},
        {".7.4.0", {"timeticks", "-1294967296"}, "rwTimeticks timeticks 3000000000", "timeticks", "3000000000"},
        {".7.5.0", {"ipaddress", "10.1.2.3"}, "rwIpAddress ipaddress 10.1.2.3", "ipaddress", "10.1.2.3"},
        {".7.6.0", {"objectid", ".1.3.6.1"}, "rwObjectId objectid .1.3.6.1", "objectid", ".1.3.6.1"},
        {".7.7.0", {"string", "a b c"}, "rwString string a b c", "string", "a b c"},
        {".7.7.0", {"string", ""}, "rwString string ", "string", ""},
        {".7.8.0", {"octet", "c3 a9 0a"}, "rwOctet octet c3 a9 0a", "octet", " C3 A9 0A"},
        {".7.8.0", {"octet", ""}, "rwOctet octet ", "octet", ""},
        {".7.9.0", {"integer", "12"}, "rwGuarded integer 12", "integer", "12"},
    };
    for (const ValueCase& c : cases) {
        std::string oid = oidOf(c.object);
        std::vector<std::string> args = {"-s", oid};
        args.insert(args.end(), c.typeAndWords.begin(), c.typeAndWords.end());
        qxharness::ProcessResult set = run(args);
        EXPECT_EQ(set.status, 0) << c.record;
        EXPECT_EQ(set.out, "") << c.record;
        EXPECT_EQ(set.err, "") << c.record;
        // Must follow the set at once: lastRecord sees only the newest line, and the loop keeps
        // adding to the same file.
        EXPECT_EQ(lastRecord(), c.record);

        // A new process, so the value has to outlive the one that set it.
        qxharness::ProcessResult get = run({"-g", oid});
        EXPECT_EQ(get.status, 0) << c.record;
        EXPECT_EQ(get.out, oid + "\n" + c.type + "\n" + c.shown + "\n") << c.record;
    }
}

// Walks the agent with get-next, feeding each returned identifier into the next request, and
// compares every step with the model list. A missing, extra or misplaced instance breaks the walk
// at that point.
TEST_F(AgentCommandLine, GetNextFromTheBaseVisitsExactlyTheModel)
{
    std::string at = qxtestagt::kBase;
    for (const qxtestagt::Instance& expected : qxtestagt::modelInstances()) {
        qxharness::ProcessResult r = run({"-n", at});
        // The agent prints a blank before each octet byte, and the model value lacks the first
        // one. This holds for octets with at least one byte; an empty value prints an empty line.
        std::string value = expected.typeWord == "octet" ? " " + expected.value : expected.value;
        // These two stop the test, because after one wrong step the remaining comparisons would
        // say little.
        ASSERT_EQ(r.status, 0) << at;
        ASSERT_EQ(r.out, expected.oid + "\n" + expected.typeWord + "\n" + value + "\n") << "after " << at;
        EXPECT_EQ(r.err, "");
        at = expected.oid;
    }
    // One request past the last instance must find nothing, which proves that the agent has no
    // instances beyond the model's.
    qxharness::ProcessResult end = run({"-n", at});
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.out, "");
    EXPECT_EQ(end.err, "");
}

}   // namespace
