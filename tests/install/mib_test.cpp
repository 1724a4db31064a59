// The generated MIB modules as net-snmp's own tools read them: every module
// loads without an error or warning, and one column of every table
// translates from its name to its identifier and back.
#include "snmp_peer.h"
#include "qxtest.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <unistd.h>

namespace {

const char kSnmptranslate[] = "/usr/bin/snmptranslate";

std::vector<std::string> commaList(const char* text)
{
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string m;
    while (std::getline(in, m, ','))
        out.push_back(m);
    return out;
}

std::vector<std::string> modules()
{
    return commaList(QX_MIB_MODULES);
}

// The subtree the module defines: the suite's own, or the agent's own
// where it lies outside (entity, performance).
std::string subtreeOf(const std::string& module)
{
    std::vector<std::string> all = modules(), subtrees = commaList(QX_MIB_SUBTREES);
    for (size_t i = 0; i < all.size() && i < subtrees.size(); ++i) {
        if (all[i] == module)
            return subtrees[i];
    }
    return "(no subtree)";
}

std::string mibPath()
{
    // The IETF base modules are not on a stock Debian machine: a stand-in
    // with just what the suite imports (tests/install/smi) comes first.
    return std::string(QX_SMI_STUB_DIR) + ":" + QX_MIB_DIR;
}

qxharness::ProcessResult translate(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {kSnmptranslate, "-M", mibPath(), "-m", "ALL", "-Pw"};
    argv.insert(argv.end(), args.begin(), args.end());
    return qxharness::runProcess(argv, {{"MIBS", ""}, {"SNMPCONFPATH", "/nonexistent"}});
}

TEST(GeneratedMibs, EveryModuleLoadsWithoutErrorsOrWarnings)
{
    QX_REQUIRE(access(kSnmptranslate, X_OK) == 0, "snmptranslate is not installed");
    std::vector<std::string> all = modules();
    ASSERT_FALSE(all.empty());
    for (const std::string& module : all) {
        std::vector<std::string> argv = {kSnmptranslate, "-M", mibPath(), "-m", module, "-Pw", "-To"};
        qxharness::ProcessResult r = qxharness::runProcess(argv, {{"MIBS", ""}, {"SNMPCONFPATH", "/nonexistent"}});
        EXPECT_EQ(r.status, 0) << module << ": " << r.err;
        EXPECT_EQ(r.err, "") << module;
        EXPECT_NE(r.out.find(subtreeOf(module)), std::string::npos) << module << " defines nothing";
    }
}

TEST(GeneratedMibs, AColumnOfEveryTableTranslatesBothWays)
{
    QX_REQUIRE(access(kSnmptranslate, X_OK) == 0, "snmptranslate is not installed");
    const std::string sequence = " ::= SEQUENCE {";
    int tables = 0;
    for (const std::string& module : modules()) {
        std::string text = qxtest::readFile(std::string(QX_MIB_DIR) + "/" + module + ".txt");
        for (size_t at = text.find(sequence); at != std::string::npos; at = text.find(sequence, at + 1)) {
            // The first column of the row type: the first word after the brace.
            size_t first = text.find_first_not_of(" \n", at + sequence.size());
            size_t end = text.find(' ', first);
            ASSERT_NE(end, std::string::npos) << module;
            std::string column = module + "::" + text.substr(first, end - first);
            qxharness::ProcessResult forward = translate({"-On", column});
            ASSERT_EQ(forward.status, 0) << column << ": " << forward.err;
            std::string oid = forward.out.substr(0, forward.out.find('\n'));
            std::string under = subtreeOf(module) + ".";
            ASSERT_EQ(oid.compare(0, under.size(), under), 0) << column << " -> " << oid;
            qxharness::ProcessResult back = translate({oid});
            ASSERT_EQ(back.status, 0) << oid << ": " << back.err;
            EXPECT_EQ(back.out, column + "\n") << oid;
            ++tables;
        }
    }
    EXPECT_GT(tables, 0) << "no table found in the generated modules";
}

// smilint needs the SMI's macros declared, which net-snmp warns about: it
// reads copies of the stand-ins with the declarations added.
std::string smilintStandIns(const std::string& dir)
{
    const struct {
        const char* module;
        const char* macros;
    } standIns[] = {
        {"SNMPv2-SMI", "MODULE-IDENTITY MACRO ::= BEGIN END\nOBJECT-TYPE MACRO ::= BEGIN END\n"
                       "NOTIFICATION-TYPE MACRO ::= BEGIN END\n"},
        {"SNMPv2-TC", "TEXTUAL-CONVENTION MACRO ::= BEGIN END\n"},
    };
    for (const auto& s : standIns) {
        std::string text = qxtest::readFile(std::string(QX_SMI_STUB_DIR) + "/" + s.module + ".txt");
        std::string begin = "DEFINITIONS ::= BEGIN\n";
        size_t at = text.find(begin);
        if (at == std::string::npos)
            return "";
        text.insert(at + begin.size(), s.macros);
        qxtest::writeFile(dir + "/" + s.module + ".txt", text);
    }
    return dir;
}

TEST(GeneratedMibs, SmilintFindsNothingAtLevelThree)
{
    const char smilint[] = "/usr/bin/smilint";
    QX_REQUIRE(access(smilint, X_OK) == 0, "smilint (smitools) is not installed");
    qxtest::FixtureRoot scratch;
    std::string standIns = smilintStandIns(scratch.path());
    ASSERT_FALSE(standIns.empty());
    for (const std::string& module : modules()) {
        qxharness::ProcessResult r = qxharness::runProcess(
            {smilint, "-c", "/dev/null", "-l", "3", std::string(QX_MIB_DIR) + "/" + module + ".txt"},
            {{"SMIPATH", standIns + ":" + QX_MIB_DIR}});
        EXPECT_EQ(r.status, 0) << module << ": " << r.out << r.err;
        EXPECT_EQ(r.out + r.err, "") << module;
    }
}

// What the modules define: the descriptors of nodes and objects and the row
// types, each with the module that defines it.
std::multimap<std::string, std::string> definitions()
{
    std::multimap<std::string, std::string> out;
    const char* kinds[] = {" OBJECT-TYPE", " OBJECT IDENTIFIER ::=", " NOTIFICATION-TYPE", " MODULE-IDENTITY",
                           " ::= SEQUENCE {"};
    for (const std::string& module : modules()) {
        std::istringstream text(qxtest::readFile(std::string(QX_MIB_DIR) + "/" + module + ".txt"));
        std::string line;
        while (std::getline(text, line)) {
            if (line.empty() || !isalpha(static_cast<unsigned char>(line[0])))
                continue;
            for (const char* kind : kinds) {
                size_t at = line.find(kind);
                if (at != std::string::npos && line.find(' ') == at) {
                    out.insert({line.substr(0, at), module});
                    break;
                }
            }
        }
    }
    return out;
}

// A name given alone (snmptranslate -IR, a manager's MIB browser) finds one
// node whatever modules are loaded.
TEST(GeneratedMibs, EveryNameIsDefinedOnceAcrossTheModules)
{
    std::multimap<std::string, std::string> all = definitions();
    ASSERT_FALSE(all.empty());
    for (auto it = all.begin(); it != all.end(); it = all.upper_bound(it->first)) {
        if (all.count(it->first) == 1)
            continue;
        std::string where;
        auto range = all.equal_range(it->first);
        for (auto m = range.first; m != range.second; ++m)
            where += " " + m->second;
        ADD_FAILURE() << it->first << " is defined in" << where;
    }
}

// Every notification names its variables, and each of them is an object a
// notification may carry. The event traps' variables follow the event's
// template: a temperature event sends the sensor's name, two numbers and its
// text.
TEST(GeneratedMibs, NotificationsListTheirVariables)
{
    QX_REQUIRE(access(kSnmptranslate, X_OK) == 0, "snmptranslate is not installed");
    std::string text = qxtest::readFile(std::string(QX_MIB_DIR) + "/QX-TRAPS-MIB.txt");
    std::istringstream lines(text);
    std::string line, notification;
    std::set<std::string> variables;
    int notifications = 0;
    while (std::getline(lines, line)) {
        if (line.find(" NOTIFICATION-TYPE") != std::string::npos) {
            if (!notification.empty())
                ADD_FAILURE() << notification << " has no OBJECTS";
            notification = line.substr(0, line.find(' '));
            ++notifications;
        } else if (line.compare(0, 13, "    OBJECTS {") == 0 && !notification.empty()) {
            std::istringstream names(line.substr(13, line.find('}') - 13));
            std::string name;
            while (std::getline(names, name, ',')) {
                name.erase(0, name.find_first_not_of(' '));
                name.erase(name.find_last_not_of(' ') + 1);
                variables.insert(name);
            }
            notification.clear();
        }
    }
    EXPECT_TRUE(notification.empty()) << notification << " has no OBJECTS";
    EXPECT_GT(notifications, 0);
    for (const std::string& v : variables) {
        qxharness::ProcessResult r = translate({"-Td", "QX-TRAPS-MIB::" + v});
        EXPECT_EQ(r.status, 0) << v << ": " << r.err;
        EXPECT_NE(r.out.find("MAX-ACCESS\taccessible-for-notify"), std::string::npos) << v << ": " << r.out;
    }

    const struct {
        const char* notification;
        const char* objects;
    } cases[] = {
        {"qxTrapsNicRxErrorTrap", "{ qxTrapsNicCode, qxTrapsNicMessage }"},
        {"qxTrapsTempLowerNonCritical",
         "{ qxTrapsEventString1, qxTrapsEventNumber2, qxTrapsEventNumber3, qxTrapsEventText }"},
    };
    for (const auto& c : cases) {
        qxharness::ProcessResult r = translate({"-Td", std::string("QX-TRAPS-MIB::") + c.notification});
        ASSERT_EQ(r.status, 0) << c.notification << ": " << r.err;
        EXPECT_NE(r.out.find(std::string("OBJECTS\t") + c.objects), std::string::npos) << r.out;
    }
}

}   // namespace
