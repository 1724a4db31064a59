/*
 * Starts the PCI agent with loadObjects as its object loader.
 */
#include "agent.h"
#include "pciagt.h"

int main(int argc, char** argv)
{
    return agentMain(argc, argv, makeAgentSpec("qxpciagt", "PCI", loadObjects));
}
