#include "agent.h"
#include "sysagt.h"

int main(int argc, char** argv)
{
    AgentSpec spec = makeAgentSpec("qxsysagt", "System", loadObjects);
    spec.ownCatch = sysagtCatch;
    return agentMain(argc, argv, spec);
}
