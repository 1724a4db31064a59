// The test agent's table passes the checks every agent's table passes.
#include "agenttable.h"
#include "qxtest.h"
#include "table.h"
#include "testagt.h"

namespace {

TEST(TestAgentTable, PassesTheChecksOfEveryAgentTable)
{
    qxtest::FixtureRoot root;
    qxtest::expectAgentTable(qxtestagt::kBase, qxtestagt::loadObjects);
}

}   // namespace
