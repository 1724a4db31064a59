// qxtatagt: the SNMP pass agent of the adapter and disk inventory.
#include "agent.h"
#include "tatagt.h"

int main(int argc, char** argv)
{
    return agentMain(argc, argv, makeAgentSpec("qxtatagt", "Tattoo Drive", loadObjects));
}
