/*
 * Starts the trap configuration agent by handing agentMain its arguments and loadObjects.
 */
#include "agent.h"
#include "trcagt.h"

int main(int argc, char** argv)
{
    return agentMain(argc, argv, makeAgentSpec("qxtrcagt", "Trap Configuration", loadObjects));
}
