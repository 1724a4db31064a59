// qxcptagt: the SNMP pass agent of the MIB-II compatibility objects.
#include "agent.h"
#include "cptagt.h"

int main(int argc, char** argv)
{
    AgentSpec agent = makeAgentSpec("qxcptagt", "Compatibility", loadObjects);
    agent.banner = BANNER_TABS;
    return agentMain(argc, argv, agent);
}
