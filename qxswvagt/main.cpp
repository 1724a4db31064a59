/*
 * Runs the shared agent main, with loadObjects supplying the SNMP objects.
 */
#include "agent.h"
#include "swvagt.h"

int main(int argc, char** argv)
{
    return agentMain(argc, argv, makeAgentSpec("qxswvagt", "Software Version", loadObjects));
}
