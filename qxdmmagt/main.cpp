#include "agent.h"
#include "dmmagt.h"

int main(int argc, char** argv)
{
    AgentSpec spec = makeAgentSpec("qxdmmagt", "Tarvane DIMM", loadObjects);
    spec.ownCatch = dmmagtCatch;
    return agentMain(argc, argv, spec);
}
