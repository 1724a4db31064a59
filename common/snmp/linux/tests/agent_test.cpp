// The pass-agent template: argument parsing variants, the usage banner, the
// answers main prints, and the log function.
#include "agent.h"
#include "log.h"

#include "qxtest.h"

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Runs fn with stdout and stderr sent to files; returns {stdout, stderr}.
template <typename Fn>
std::pair<std::string, std::string> captureOutput(Fn fn)
{
    // Text already buffered has to go to the real stdout and stderr before the descriptors change,
    // or it would turn up in the capture files.
    fflush(stdout);
    fflush(stderr);
    FILE* out = tmpfile();
    FILE* err = tmpfile();
    // The duplicates keep the real descriptors 1 and 2 reachable while dup2 points those numbers
    // at the temporary files. Redirecting descriptors rather than streams catches output written
    // past stdio as well.
    int savedOut = dup(1), savedErr = dup(2);
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    // fn has to return normally, because the steps that restore the descriptors are plain
    // statements after this call.
    fn();
    // What fn printed may still sit in the stdio buffers. It must be flushed while 1 and 2 still
    // lead to the files, otherwise it would appear on the real output and be missing from the
    // result.
    fflush(stdout);
    fflush(stderr);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    close(savedOut);
    close(savedErr);
    // The writes left the shared file offset at the end, so the file is rewound first. The
    // character stays an int until it has been compared, which keeps a 0xFF byte distinct from
    // EOF. Closing the handle also deletes the temporary file.
    auto slurp = [](FILE* f) {
        std::string s;
        rewind(f);
        int c;
        while ((c = fgetc(f)) != EOF)
            s.push_back(static_cast<char>(c));
        fclose(f);
        return s;
    };
    return {slurp(out), slurp(err)};
}

// Owns the words of a command line and presents them as the writable, null-terminated argv that
// main would receive. The pointers in argv lead into the strings of words, so the object has to
// outlive the call that uses them, and words must not change after construction.
struct Args {
    std::vector<std::string> words;
    std::vector<char*> argv;
    explicit Args(std::vector<std::string> w) : words(std::move(w))
    {
        // The addresses are taken from the member, not from the parameter, and only once words
        // holds its final contents. An empty word still gives a valid pointer, to its terminator.
        for (std::string& s : words)
            argv.push_back(&s[0]);
        // The closing null is not counted by argc(): {"a", "-g"} gives an argc of 2 and three
        // pointers.
        argv.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(words.size()); }
};

bool noObjects(const AgentRequest&)
{
    return true;
}

AgentSpec agentFor(ParseArgsVariant variant)
{
    // The empty braces initialise the whole spec, so members not assigned below do not hold
    // leftover stack contents.
    AgentSpec s = {};
    s.name = "qxasragt";
    s.title = "Automatic System Restart";
    s.variant = variant;
    s.banner = BANNER_BLANKS;
    // -1 lies outside the syslog levels 0 to 7. CatchAllLogsAndFails puts LOG_INFO here to have an
    // exception logged.
    s.catchAllLevel = -1;
    s.loadObjects = noObjects;
    return s;
}

struct ParseCase {
    ParseArgsVariant variant;
    std::vector<std::string> args;
    bool ok;
    int priority;   // -1: nothing logged
    const char* message;
    bool banner;
    const char* value;   // the joined value of an accepted set
};

// syslog packs facility and level into one number, and the capture reports that number, so the
// expected priorities need the facility as well.
const int INFO = LOG_DAEMON | LOG_INFO;
const int WARN = LOG_DAEMON | LOG_WARNING;

TEST(ParseArgs, VariantsAcceptRejectAndLogAsTheirTableSays)
{
    const ParseCase cases[] = {
        {PARSE_STANDARD, {"a"}, false, -1, "", true, nullptr},
        {PARSE_STANDARD, {"a", "help"}, false, -1, "", true, nullptr},
        // A request never gets the banner, however little follows its command word.
        {PARSE_STANDARD, {"a", "-g"}, false, -1, "", false, nullptr},
        {PARSE_STANDARD, {"a", "-S"}, false, -1, "", false, nullptr},
        {PARSE_STANDARD, {"a", "-g", ".1.4294967295"}, true, -1, "", false, nullptr},
        {PARSE_STANDARD, {"a", "-g", ".1.4294967296"}, false, INFO, "Malformed oid: .1.4294967296\n", false, nullptr},
        {PARSE_STANDARD, {"a", "-G", ".1.3"}, true, -1, "", false, nullptr},
        {PARSE_STANDARD, {"a", "-x", ".1.3"}, false, INFO, "Unknown command: -x\n", false, nullptr},
        {PARSE_STANDARD, {"a", "-g", "1.3"}, false, INFO, "Malformed oid: 1.3\n", false, nullptr},
        {PARSE_STANDARD, {"a", "-g", ".1.3", "x"}, false, INFO, "Too many arguments\n", false, nullptr},
        {PARSE_STANDARD, {"a", "-s", ".1.3", "integer"}, false, INFO, "Too few arguments\n", false, nullptr},
        {PARSE_STANDARD, {"a", "-s", ".1.3", "float", "1"}, false, INFO, "Unknown type: float\n", false, nullptr},
        {PARSE_STANDARD, {"a", "-s", ".1.3", "string", "two words"}, true, -1, "", false, "two words"},
        {PARSE_STANDARD, {"a", "-s", ".1.3", "string", ""}, true, -1, "", false, ""},
        {PARSE_STANDARD, {"a", "-s", ".1.3", "integer", "-7"}, true, -1, "", false, "-7"},
        {PARSE_STANDARD, {"a", "-s", ".1.3", "objectid", ".1.3.4294967295"}, true, -1, "", false, ".1.3.4294967295"},
        // How snmpd delivers a string that held a double quote or a backslash:
        // split into more words ('a"b'), or with the quote kept and the
        // backslash gone ('abc\' arrives as one word ending in a quote and a
        // line feed). None of them is the value the manager sent.
        {PARSE_STANDARD,
         {"a", "-s", ".1.3", "string", "a", "b\""},
         false,
         INFO,
         "Too many arguments\n",
         false,
         nullptr},
        {PARSE_STANDARD,
         {"a", "-s", ".1.3", "string", "a", "", "c"},
         false,
         INFO,
         "Too many arguments\n",
         false,
         nullptr},
        {PARSE_STANDARD,
         {"a", "-s", ".1.3", "string", "ab", "\n"},
         false,
         INFO,
         "Too many arguments\n",
         false,
         nullptr},
        {PARSE_STANDARD, {"a", "-s", ".1.3", "string", "abc\"\n"}, false, INFO, "Malformed value\n", false, nullptr},
        {PARSE_STANDARD, {"a", "-s", ".1.3", "string", "a\\b"}, false, INFO, "Malformed value\n", false, nullptr},
        {PARSE_STANDARD, {"a", "-s", ".1.3", "string", "tab\there"}, false, INFO, "Malformed value\n", false, nullptr},
        {PARSE_CAPPED, {"a", "-x", ".1.3"}, false, WARN, "Unknown command: -x\n", false, nullptr},
        {PARSE_CAPPED, {"a", "-s", ".1.3", "integer"}, false, WARN, "Too few arguments\n", false, nullptr},
        {PARSE_CAPPED, {"a", "-s", ".1.3", "string", "a", "b"}, false, WARN, "Too many arguments\n", false, nullptr},
        {PARSE_SILENT, {"a", "-x", ".1.3"}, false, -1, "", false, nullptr},
        {PARSE_SILENT, {"a"}, false, -1, "", true, nullptr},
        {PARSE_SILENT, {"a", "-s", ".1.3", "string"}, true, -1, "", false, ""},
        {PARSE_SILENT_UNQUOTING, {"a", "-s", ".1.3", "string", "\"quoted text\""}, true, -1, "", false, "quoted text"},
        {PARSE_SILENT_UNQUOTING, {"a", "-s", ".1.3", "string", "\""}, false, -1, "", false, nullptr},
        {PARSE_SILENT, {"a", "-s", ".1.3", "string", "\"kept\""}, false, -1, "", false, nullptr},
        {PARSE_SILENT, {"a", "-s", ".1.3", "string", "a", "b"}, false, -1, "", false, nullptr},
        {PARSE_FIXED_ARITY, {"a", "-s", ".1.3", "string", "a", "b"}, false, -1, "", false, nullptr},
        {PARSE_FIXED_ARITY, {"a", "-s", ".1.3", "string", "a", "b", "c"}, false, -1, "", false, nullptr},
        {PARSE_FIXED_ARITY, {"a", "-s", ".1.3", "string"}, false, -1, "", false, nullptr},
        {PARSE_FIXED_ARITY, {"a", "-g", ".1.3", "x", "y", "z"}, false, -1, "", false, nullptr},
        {PARSE_FIXED_ARITY, {"a", "-x", ".1.3", "x", "y", "z"}, false, -1, "", true, nullptr},
        {PARSE_FIXED_ARITY, {"a", "-s", ".1.3", "string", "a b"}, true, -1, "", false, "a b"},
        {PARSE_FIXED_ARITY, {"a", "-n", ".1.3"}, true, -1, "", false, nullptr},
    };
    for (const ParseCase& c : cases) {
        qxtest::LogCapture logs;
        Args a(c.args);
        AgentSpec agent = agentFor(c.variant);
        AgentRequest request;
        bool ok = false;
        auto out = captureOutput([&] { ok = parseArgs(agent, a.argc(), a.argv.data(), &request); });
        std::string where = "variant " + std::to_string(c.variant) + " args " + std::to_string(c.args.size());
        EXPECT_EQ(ok, c.ok) << where;
        if (c.priority < 0) {
            EXPECT_TRUE(qxtest::LogCapture::lines().empty()) << where;
        } else {
            ASSERT_EQ(qxtest::LogCapture::lines().size(), 1u) << where;
            EXPECT_EQ(qxtest::LogCapture::lines()[0].first, c.priority) << where;
            EXPECT_EQ(qxtest::LogCapture::lines()[0].second, c.message) << where;
        }
        EXPECT_EQ(out.second.find("Usage: qxasragt <cmd> <oid> [ <type> <value> ]") != std::string::npos, c.banner)
            << where;
        EXPECT_EQ(out.first, "") << where;
        EXPECT_EQ(request.complete, ok) << where;
        if (c.value != nullptr) {
            EXPECT_EQ(request.command, SNMP_SET);
            EXPECT_STREQ(request.value.asString(), c.value) << where;
        }
    }
}

// snmpd cuts a longer value to 1023 characters without a word: a value of
// that length may not be the one the manager sent.
TEST(ParseArgs, ValueOf1023CharactersOrMoreIsRefused)
{
    // 1022 is the longest accepted length; 1023 is the first refused one, and 1500 shows that the
    // refusal continues above it.
    for (size_t length : {1022u, 1023u, 1500u}) {
        for (const char* type : {"string", "objectid", "octet"}) {
            // The same kind of word passes at 1022 characters, so a refusal of the longer ones can
            // come only from the length.
            std::string word = std::string(type) == "octet" ? std::string(length, ' ') : std::string(length, '1');
            Args a({"a", "-s", ".1.3", type, word});
            AgentSpec agent = agentFor(PARSE_STANDARD);
            AgentRequest request;
            bool ok = parseArgs(agent, a.argc(), a.argv.data(), &request);
            EXPECT_EQ(ok, length < 1023) << type << " " << length;
            if (ok && std::string(type) == "string") {
                EXPECT_EQ(std::string(request.value.asString()), word);
            }
        }
    }
}

TEST(Banner, Layouts)
{
    AgentSpec agent = agentFor(PARSE_STANDARD);
    auto banner = [&](BannerLayout layout, bool lower) {
        agent.banner = layout;
        agent.lowerCaseTitle = lower;
        return captureOutput([&] { printUsage(agent, stdout); }).first;
    };
    std::string blanks = banner(BANNER_BLANKS, false);
    EXPECT_EQ(blanks.substr(0, blanks.find("Where:")), "QXASRAGT - QX Automatic System Restart SNMP Agent\n\n"
                                                       "Usage: qxasragt <cmd> <oid> [ <type> <value> ]\n\n");
    EXPECT_NE(blanks.find("\n           <cmd>:   The SNMP command\n"), std::string::npos);
    EXPECT_NE(blanks.find("\n                    -g: SNMP GET command\n"), std::string::npos);
    EXPECT_NE(blanks.find("\n                    ipaddress, objid or string)\n"), std::string::npos);
    EXPECT_NE(blanks.find("\n           <value>: The new value\n"), std::string::npos);

    std::string tabs = banner(BANNER_TABS, false);
    EXPECT_NE(tabs.find("\n\t<cmd>:\tThe SNMP command\n"), std::string::npos);
    EXPECT_NE(tabs.find("\n\t\t-n:\tSNMP GETNEXT command\n"), std::string::npos);
    EXPECT_NE(tabs.find("\n\t\tipaddress, objid or string)\n"), std::string::npos);

    std::string tabBlank = banner(BANNER_TAB_BLANK, true);
    EXPECT_EQ(tabBlank.rfind("qxasragt - QX ", 0), 0u);
    EXPECT_NE(tabBlank.find("\n\t<oid>:\t The object identifier\n"), std::string::npos);
    EXPECT_NE(tabBlank.find("\n\t\t -s:\t SNMP SET command (<type> and <value> must be supplied)\n"),
              std::string::npos);
}

TEST(Bin2asc, HexPairsCutAt4095)
{
    // The zero byte shows that the count and not a terminator ends the input, and 0xFF that a byte
    // above 0x7F still gives two digits.
    const unsigned char bytes[] = {0x00, 0x41, 0xFF};
    EXPECT_STREQ(bin2asc(bytes, 3), " 00 41 FF");
    EXPECT_STREQ(bin2asc(bytes, 0), "");
    // Each byte takes three characters, a blank and two digits, so 2000 bytes would need 6000. The
    // cut at 4095 leaves 1365 whole groups.
    std::vector<unsigned char> many(2000, 0xAB);
    EXPECT_EQ(strlen(bin2asc(many.data(), 2000)), 4095u);
}

TEST(Bin2asc, EveryByteValueAndAShortTextAfterALongOne)
{
    std::vector<unsigned char> all(256);
    std::string expected;
    for (int b = 0; b < 256; ++b) {
        all[static_cast<size_t>(b)] = static_cast<unsigned char>(b);
        char pair[4];
        snprintf(pair, sizeof pair, " %02X", b);
        expected += pair;
    }
    EXPECT_EQ(expected, bin2asc(all.data(), 256));
    const unsigned char two[] = {0x0A, 0xB0};
    EXPECT_STREQ(" 0A B0", bin2asc(two, 2));   // nothing of the longer text left behind
}

TEST(Log, CutsKeepsPercentAndAddsDaemonFacility)
{
    qxtest::LogCapture logs;
    // 300 characters are more than one log line keeps; the first 255 must arrive.
    std::string longText(300, 'm');
    log(LOG_INFO, "%s", longText.c_str());
    // The percent signs come in through the argument and must reach the log unchanged, so the
    // formatted line must not serve as a format string a second time.
    log(LOG_WARNING, "oid %s\n", ".1.3%n%s");
    ASSERT_EQ(qxtest::LogCapture::lines().size(), 2u);
    EXPECT_EQ(qxtest::LogCapture::lines()[0].first, LOG_DAEMON | LOG_INFO);
    EXPECT_EQ(qxtest::LogCapture::lines()[0].second, longText.substr(0, 255));
    EXPECT_EQ(qxtest::LogCapture::lines()[1].second, "oid .1.3%n%s\n");
    // The numbers are plain syslog levels without a facility. Level 5, LOG_NOTICE, has no name of
    // its own here and gives UNKNOWN.
    EXPECT_STREQ(typeToString(7), "DEBUG");
    EXPECT_STREQ(typeToString(6), "INFO");
    EXPECT_STREQ(typeToString(4), "WARN");
    EXPECT_STREQ(typeToString(3), "ERROR");
    EXPECT_STREQ(typeToString(5), "UNKNOWN");
}

// ---- agentMain answers --------------------------------------------------------

bool getString(int, SnmpValue* v, const SnmpOid&)
{
    v->setValue("hello", 0);
    return true;
}
bool getOctet(int, SnmpValue* v, const SnmpOid&)
{
    v->setValue("\x41\x00\xFF", 3);
    return true;
}
bool getFails(int, SnmpValue*, const SnmpOid&)
{
    return false;
}
bool setOk(int, const SnmpValue&, const SnmpOid&)
{
    return true;
}
bool setFails(int, const SnmpValue&, const SnmpOid&)
{
    return false;
}
bool throwing(int, SnmpValue*, const SnmpOid&)
{
    throw 42;
}

bool loadTestObjects(const AgentRequest&)
{
    objects.addObject(
        new SnmpObject(SNMP_SCALAR, SNMP_STRING, SNMP_READWRITE, ".1.3.1.0", getString, setOk, nullptr, 0, 0, nullptr));
    objects.addObject(new SnmpObject(SNMP_SCALAR, SNMP_OCTET_STRING, SNMP_READONLY, ".1.3.2.0", getOctet, nullptr,
                                     nullptr, 0, 0, nullptr));
    objects.addObject(
        new SnmpObject(SNMP_SCALAR, SNMP_INTEGER, SNMP_READWRITE, ".1.3.3.0", getFails, setOk, nullptr, 0, 0, nullptr));
    objects.addObject(new SnmpObject(SNMP_SCALAR, SNMP_STRING, SNMP_READWRITE, ".1.3.4.0", getString, setFails, nullptr,
                                     0, 0, nullptr));
    objects.addObject(
        new SnmpObject(SNMP_SCALAR, SNMP_STRING, SNMP_READONLY, ".1.3.9.0", throwing, nullptr, nullptr, 0, 0, nullptr));
    return true;
}

// A command line with the exit status and the complete stdout it must produce. octetAsText goes
// into the spec and matters only for octet answers.
struct MainCase {
    std::vector<std::string> args;
    bool octetAsText;
    int status;
    const char* out;
};

TEST(AgentMain, AnswersAndSetRefusals)
{
    const MainCase cases[] = {
        {{"a", "-g", ".1.3.1.0"}, false, 0, ".1.3.1.0\nstring\nhello\n"},
        {{"a", "-n", ".1.3"}, false, 0, ".1.3.1.0\nstring\nhello\n"},
        {{"a", "-n", ".1.3.1.0"}, false, 0, ".1.3.2.0\noctet\n 41 00 FF\n"},
        {{"a", "-g", ".1.3.2.0"}, true, 0, ".1.3.2.0\noctet\nA\n"},
        {{"a", "-n", ".1.3.2.0"}, false, 0, ".1.3.4.0\nstring\nhello\n"},   // .3.0's getter fails
        {{"a", "-g", ".1.3.3.0"}, false, 1, ""},
        {{"a", "-g", ".1.4"}, false, 1, ""},
        {{"a", "-s", ".1.3.1.0", "string", "x"}, false, 0, ""},
        {{"a", "-s", ".1.3.1.0", "integer", "1"}, false, 0, "wrong-type\n"},
        {{"a", "-s", ".1.3.2.0", "octet", "41"}, false, 0, "not-writable\n"},
        {{"a", "-s", ".1.3.3.0", "integer", "1"}, false, 1, "not-writable\n"},   // getter fails first
        {{"a", "-s", ".1.3.4.0", "string", "x"}, false, 0, "commit-failed\n"},
        {{"a", "-s", ".1.4.0", "string", "x"}, false, 1, "not-writable\n"},
        {{"a", "-x", ".1.3"}, false, 1, ""},
        // Requests whose words do not parse: a get answers nothing, a set
        // says what the object alone decides, else wrong-value.
        {{"a", "-g"}, false, 1, ""},
        {{"a", "-g", ".1.3.1.0", "x"}, false, 1, ""},
        {{"a", "-n", ".1.3.x"}, false, 1, ""},
        {{"a", "-s", ".1.3.1.0", "string", "a", "b\""}, false, 0, "wrong-value\n"},
        {{"a", "-s", ".1.3.1.0", "string", "abc\"\n"}, false, 0, "wrong-value\n"},
        {{"a", "-s", ".1.3.1.0", "string"}, false, 0, "wrong-value\n"},
        {{"a", "-s", ".1.3.1.0"}, false, 0, "wrong-value\n"},
        {{"a", "-s", ".1.3.1.0", "integer", "1", "2"}, false, 0, "wrong-type\n"},
        {{"a", "-s", ".1.3.1.0", "float", "1"}, false, 0, "wrong-type\n"},
        {{"a", "-s", ".1.3.2.0", "octet", "a", "b"}, false, 0, "not-writable\n"},     // read-only
        {{"a", "-s", ".1.3.3.0", "integer", "1", "2"}, false, 1, "not-writable\n"},   // getter fails
        {{"a", "-s", ".1.4.0", "string", "a", "b"}, false, 1, "not-writable\n"},
        {{"a", "-s", ".1.3.4294967296.0", "string", "x"}, false, 1, "wrong-value\n"},
        {{"a", "-s"}, false, 1, "wrong-value\n"},
    };
    for (const MainCase& c : cases) {
        Args a(c.args);
        AgentSpec agent = agentFor(PARSE_STANDARD);
        agent.loadObjects = loadTestObjects;
        agent.octetAsText = c.octetAsText;
        int status = -1;
        auto out = captureOutput([&] { status = agentMain(a.argc(), a.argv.data(), agent); });
        EXPECT_EQ(status, c.status) << c.args[1] << " " << c.args[2];
        EXPECT_EQ(out.first, c.out) << c.args[1] << " " << c.args[2];
        EXPECT_EQ(out.second, "") << c.args[1] << " " << c.args[2];
    }
}

TEST(AgentMain, CatchAllLogsAndFails)
{
    qxtest::LogCapture logs;
    Args a({"a", "-g", ".1.3.9.0"});
    AgentSpec agent = agentFor(PARSE_STANDARD);
    agent.loadObjects = loadTestObjects;
    agent.catchAllLevel = LOG_INFO;
    int status = -1;
    auto out = captureOutput([&] { status = agentMain(a.argc(), a.argv.data(), agent); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out.first, "");
    ASSERT_EQ(qxtest::LogCapture::lines().size(), 1u);
    EXPECT_EQ(qxtest::LogCapture::lines()[0],
              std::make_pair(LOG_DAEMON | LOG_INFO, std::string("An unknow exception was handled\n")));
}

// ---- the request the hooks receive -------------------------------------------

struct Hooks {
    bool loadFails = false;
    bool prepareFails = false;
    const char* word = nullptr;   // what the failing hook names
    int loads = 0;
    int prepares = 0;
    // These are copies, so the tests can examine the requests after agentMain has returned.
    AgentRequest loaded;
    AgentRequest prepared;
};
// The hooks receive nothing but the request, so their switches, counters and records live in this
// global. Each run has to start with hooks = Hooks(), or the counts and failures of the run before
// remain.
Hooks hooks;

bool hookedLoad(const AgentRequest& request)
{
    // The call is recorded before the hook decides whether to fail, so a failing run leaves its
    // trace as well.
    ++hooks.loads;
    hooks.loaded = request;
    if (hooks.loadFails) {
        // A null word means that the hook fails without naming a reason; a set is then answered
        // with commit-failed.
        if (hooks.word != nullptr)
            snmpSetError(hooks.word);
        return false;
    }
    // Without a forced failure the normal test objects are loaded, and the run continues as in
    // AnswersAndSetRefusals.
    return loadTestObjects(request);
}

bool hookedPrepare(const AgentRequest& request)
{
    ++hooks.prepares;
    hooks.prepared = request;
    if (hooks.prepareFails && hooks.word != nullptr)
        snmpSetError(hooks.word);
    return !hooks.prepareFails;
}

// Runs agentMain with both hooks installed and returns its exit status and stdout. That stderr
// stays empty is checked here for all callers.
std::pair<int, std::string> runHooked(const std::vector<std::string>& words)
{
    Args a(words);
    AgentSpec agent = agentFor(PARSE_STANDARD);
    agent.loadObjects = hookedLoad;
    agent.prepare = hookedPrepare;
    int status = -1;
    auto out = captureOutput([&] { status = agentMain(a.argc(), a.argv.data(), agent); });
    EXPECT_EQ(out.second, "");
    return {status, out.first};
}

TEST(AgentMain, HooksReceiveTheRequestAsItWasParsed)
{
    hooks = Hooks();
    EXPECT_EQ(runHooked({"a", "-s", ".1.3.1.0", "string", "x"}), std::make_pair(0, std::string()));
    EXPECT_EQ(hooks.loads, 1);
    EXPECT_EQ(hooks.prepares, 1);
    // Both hooks must have seen the same parsed request, so the two copies go through the same
    // checks.
    for (const AgentRequest* r : {&hooks.loaded, &hooks.prepared}) {
        EXPECT_EQ(r->command, SNMP_SET);
        EXPECT_TRUE(r->oidKnown);
        EXPECT_STREQ(r->oid.asString(), ".1.3.1.0");
        EXPECT_TRUE(r->complete);
        EXPECT_EQ(r->value.getType(), SNMP_STRING);
        EXPECT_STREQ(r->value.asString(), "x");
    }

    // A request that does not parse still tells the table what it names.
    hooks = Hooks();
    // The fourth word is one too many for a getnext. The load hook still runs and learns command
    // and OID, with complete left false.
    EXPECT_EQ(runHooked({"a", "-n", ".1.3.1.0", "extra"}), std::make_pair(1, std::string()));
    EXPECT_EQ(hooks.loaded.command, SNMP_GETNEXT);
    EXPECT_STREQ(hooks.loaded.oid.asString(), ".1.3.1.0");
    EXPECT_FALSE(hooks.loaded.complete);
    // A get that does not parse ends before prepare. A set that does not parse does reach it, as
    // the fourth row of FailingHooksAnswerASetWithTheWordTheyNamed shows.
    EXPECT_EQ(hooks.prepares, 0);
}

struct HookCase {
    std::vector<std::string> args;
    bool loadFails;
    bool prepareFails;
    const char* word;   // named by the failing hook
    int status;
    const char* out;
};

// A hook that fails ends the run; a set always hears why, a get nothing.
TEST(AgentMain, FailingHooksAnswerASetWithTheWordTheyNamed)
{
    // The value split into a and b" earns wrong-value when the hooks succeed. If prepare then
    // fails without a word, the answer must be commit-failed, so the reason left by the parse may
    // not leak into it.
    const HookCase cases[] = {
        {{"a", "-s", ".1.3.1.0", "string", "x"}, true, false, nullptr, 1, "commit-failed\n"},
        {{"a", "-s", ".1.3.1.0", "string", "x"}, false, true, SNMP_ERR_NOT_WRITABLE, 1, "not-writable\n"},
        // The word of an earlier failure is not this one's.
        {{"a", "-s", ".1.3.1.0", "string", "x"}, false, true, nullptr, 1, "commit-failed\n"},
        {{"a", "-s", ".1.3.1.0", "string", "a", "b\""}, false, true, nullptr, 1, "commit-failed\n"},
        {{"a", "-s", ".1.3.1.0", "string", "a", "b\""}, true, false, SNMP_ERR_WRONG_VALUE, 1, "wrong-value\n"},
        {{"a", "-g", ".1.3.1.0"}, false, true, SNMP_ERR_WRONG_VALUE, 1, ""},
        {{"a", "-n", ".1.3"}, true, false, nullptr, 1, ""},
    };
    for (const HookCase& c : cases) {
        // The reset has to come before the switches are set, as it would clear them again.
        hooks = Hooks();
        hooks.loadFails = c.loadFails;
        hooks.prepareFails = c.prepareFails;
        hooks.word = c.word;
        auto result = runHooked(c.args);
        EXPECT_EQ(result.first, c.status) << c.args[1] << " " << c.args.size();
        EXPECT_EQ(result.second, c.out) << c.args[1] << " " << c.args.size();
    }
}

}   // namespace

namespace {

TEST(AgentVariants, TableGivesEachAgentItsTemplate)
{
    // Title and loader are only fillers in this test; the expectations concern the template that
    // goes with each program name.
    AgentSpec nic = makeAgentSpec("qxnicagt", "Network Interface", noObjects);
    EXPECT_EQ(nic.variant, PARSE_STANDARD);
    EXPECT_FALSE(nic.openLog);
    AgentSpec evt = makeAgentSpec("qxevtagt", "Event Log", noObjects);
    EXPECT_EQ(evt.variant, PARSE_FIXED_ARITY);
    AgentSpec tat = makeAgentSpec("qxtatagt", "Tattoo", noObjects);
    EXPECT_EQ(tat.catchAllLevel, LOG_WARNING);
    EXPECT_TRUE(tat.keepArgv0);
    EXPECT_EQ(tat.banner, BANNER_TAB_BLANK);
    AgentSpec cpt = makeAgentSpec("qxcptagt", "MIB-II", noObjects);
    // This agent strips the quotes around string values and prints octet values as text instead of
    // hex pairs.
    EXPECT_EQ(cpt.variant, PARSE_SILENT_UNQUOTING);
    EXPECT_TRUE(cpt.octetAsText);
    EXPECT_EQ(makeAgentSpec("qxvcpagt", "Storage", noObjects).variant, PARSE_CAPPED);
}

}   // namespace
