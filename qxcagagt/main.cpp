// qxcagagt: the SNMP pass agent of the drive cages.
#include "agent.h"
#include "cagagt.h"

int main(int argc, char** argv)
{
    AgentSpec agent = makeAgentSpec("qxcagagt", "RAID Cage Information", loadObjects);
    agent.banner = BANNER_TABS;
    agent.prepare = prepareRequest;
    return agentMain(argc, argv, agent);
}
