/*
 * Sends one SNMPv1 trap with the real snmptrap to a private snmptrapd and compares the whole
 * logged line. The port is known only after start() succeeds, so the sender's address is built
 * from it.
 */
#include "qxpaths.h"
#include "snmp_peer.h"

#include <gtest/gtest.h>

namespace {

TEST(PrivateSnmptrapd, LogsAnSnmpV1TrapAsOneLine)
{
    QX_REQUIRE_SNMPTRAPD();
    qxharness::PrivateSnmptrapd trapd;
    ASSERT_TRUE(trapd.start()) << trapd.error();
    ASSERT_GT(trapd.port(), 0);

    qxharness::ProcessResult sent = qxharness::runProcess(
        {kSnmptrapProgram, "-v", "1", "-c", "public", "--", "127.0.0.1:" + std::to_string(trapd.port()),
         ".1.3.6.1.4.1.47319.2.23", "127.0.0.1", "6", "17", "12345", ".1.3.6.1.4.1.47319.2.23.99.1.0", "i", "42",
         ".1.3.6.1.4.1.47319.2.23.99.2.0", "s", "a b"},
        trapd.clientEnvironment());
    ASSERT_EQ(sent.status, 0) << sent.err;

    std::string line;
    // The trap travels by UDP and snmptrap gets no reply, so its exit status does not show that
    // the line is logged yet.
    ASSERT_TRUE(trapd.waitForTrap("specific=.17", 5000, &line)) << trapd.logText();
    EXPECT_EQ(line, "V1TRAP enterprise=.1.3.6.1.4.1.47319.2.23 agent=127.0.0.1 generic=6 specific=.17 "
                    "uptime=12345 vars:.1.3.6.1.4.1.47319.2.23.99.1.0 = INTEGER: 42| "
                    ".1.3.6.1.4.1.47319.2.23.99.2.0 = STRING: \"a b\"");
    EXPECT_EQ(trapd.traps().size(), 1u);
    EXPECT_FALSE(trapd.waitForTrap("specific=.18", 100));

    trapd.stop();
    EXPECT_FALSE(trapd.running());
}

}   // namespace
