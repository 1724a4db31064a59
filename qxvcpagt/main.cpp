#include "agent.h"
#include "vcpagt.h"

int main(int argc, char** argv)
{
    AgentSpec agent = makeAgentSpec("qxvcpagt", "Vol Cap", loadObjects);
    agent.banner = BANNER_TABS;
    agent.prepare = prepareRequest;
    rememberRequest(argc, argv);
    return agentMain(argc, argv, agent);
}
