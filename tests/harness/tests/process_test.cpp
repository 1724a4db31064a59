/*
 * Runs real system programs through runProcess to pin down its exit statuses, separate streams,
 * environment overrides and deadline. The last test hands PrivateSnmpd malformed pass lines; since
 * every start there must fail, it does not require snmpd to be installed.
 */
#include "snmp_peer.h"

#include <gtest/gtest.h>

namespace {

TEST(RunProcess, KeepsStreamsApartAndReportsTheExitStatus)
{
    qxharness::ProcessResult ok = qxharness::runProcess({"/usr/bin/printf", "%s|", "a b", "$HOME;x"});
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.out, "a b|$HOME;x|");   // words reach the program as they are: no shell
    EXPECT_EQ(ok.err, "");

    qxharness::ProcessResult bad = qxharness::runProcess({"/bin/ls", "/nonexistent-qx-path"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find("nonexistent-qx-path"), std::string::npos);

    // A program that cannot be started still yields a result, with the shell's status 127.
    qxharness::ProcessResult missing = qxharness::runProcess({"/nonexistent-qx-program"});
    EXPECT_EQ(missing.status, 127);
}

TEST(RunProcess, AddsTheOverridesToTheEnvironment)
{
    qxharness::ProcessResult r = qxharness::runProcess({"/usr/bin/env"}, {{"QX_HARNESS_PROBE", "1 2"}, {"MIBS", ""}});
    EXPECT_EQ(r.status, 0);
    // The leading newline anchors the name to the start of a line. MIBS must arrive set but empty,
    // not be dropped.
    EXPECT_NE(r.out.find("\nQX_HARNESS_PROBE=1 2\n"), std::string::npos);
    EXPECT_NE(r.out.find("\nMIBS=\n"), std::string::npos);
    EXPECT_NE(r.out.find("PATH="), std::string::npos);   // the rest of the environment stays
}

TEST(RunProcess, KillsAProgramThatOutlivesItsDeadline)
{
    qxharness::ProcessResult r = qxharness::runProcess({"/bin/sleep", "30"}, {}, 200);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.status, 128 + SIGKILL);
}

TEST(PrivateSnmpd, RefusesPassLinesThatWouldChangeTheConfiguration)
{
    // In turn: a relative program, a newline that would add a second directive, an extra word, a
    // blank inside the subtree, and no leading dot.
    const qxharness::PassLine bad[] = {
        {".1.3.6.1.4.1.47319.2.23.99", "relative/agent"},
        {".1.3.6.1.4.1.47319.2.23.99", "/bin/true\npass .1.3 /bin/sh"},
        {".1.3.6.1.4.1.47319.2.23.99", "/bin/true extra"},
        {".1.3.6 .1.3", "/bin/true"},
        {"1.3.6", "/bin/true"},
    };
    for (const qxharness::PassLine& line : bad) {
        qxharness::PrivateSnmpd snmpd;
        EXPECT_FALSE(snmpd.start({line})) << line.subtree << " " << line.program;
        EXPECT_FALSE(snmpd.running());
        EXPECT_NE(snmpd.error(), "");
    }
}

}   // namespace
