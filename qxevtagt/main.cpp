// qxevtagt: the SNMP pass agent of the event log.
#include "agent.h"
#include "evtagt.h"

int main(int argc, char** argv)
{
    AgentSpec agent = makeAgentSpec("qxevtagt", "Event Log", loadObjects);
    agent.banner = BANNER_TABS;
    return agentMain(argc, argv, agent);
}
