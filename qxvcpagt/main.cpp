/*
 * Runs the shared agentMain with the capacity agent's specification.
 */
#include "agent.h"
#include "vcpagt.h"

int main(int argc, char** argv)
{
    return agentMain(argc, argv, vcpAgentSpec());
}
