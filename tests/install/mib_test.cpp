// The generated MIB modules as net-snmp's own tools read them: every module
// loads without an error or warning, and one column of every table
// translates from its name to its identifier and back.
#include "snmp_peer.h"
#include "qxtest.h"

#include <gtest/gtest.h>
#include <sstream>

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

} // namespace
