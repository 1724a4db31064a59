// qxprfagt: the SNMP pass agent of the performance objects.
#include "agent.h"
#include "prfagt.h"

int main(int argc, char** argv)
{
    return agentMain(argc, argv, makeAgentSpec("qxprfagt", "Performance", loadObjects));
}
