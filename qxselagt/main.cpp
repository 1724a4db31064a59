// qxselagt: the SNMP pass agent of the SEL parse log.
#include "agent.h"
#include "callbacks.h"

int main(int argc, char** argv)
{
    return agentMain(argc, argv, makeAgentSpec("qxselagt", "SEL Parse Log", loadObjects));
}
