// qxtatagt: the SNMP pass agent of the adapter and disk inventory.
#include "agent.h"
#include "tatagt.h"

int main(int argc, char** argv)
{
    AgentSpec agent = makeAgentSpec("qxtatagt", "Tattoo Drive", loadObjects);
    agent.prepare = prepareRequest;
    return agentMain(argc, argv, agent);
}
