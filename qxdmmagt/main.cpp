/*
 * Starts the shared agent runtime with the DIMM table and its own exception handler.
 */
#include "agent.h"
#include "dmmagt.h"

int main(int argc, char** argv)
{
    AgentSpec agent = makeAgentSpec("qxdmmagt", "Tarvane DIMM", loadObjects);
    agent.ownCatch = dmmagtCatch;
    return agentMain(argc, argv, agent);
}
