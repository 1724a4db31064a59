// qxentagt: the SNMP pass agent of the entity MIB.
#include "agent.h"
#include "entagt.h"

int main(int argc, char** argv)
{
    return agentMain(argc, argv, makeAgentSpec("qxentagt", "Entity", loadObjects));
}
