/*
 * Runs the system agent with loadObjects for its objects and sysagtCatch for exceptions.
 */
#include "agent.h"
#include "sysagt.h"

int main(int argc, char** argv)
{
    AgentSpec agent = makeAgentSpec("qxsysagt", "System", loadObjects);
    agent.ownCatch = sysagtCatch;
    return agentMain(argc, argv, agent);
}
