// qxasragt: the SNMP pass agent of the automatic restart parameters.
#include "asragt.h"

int main(int argc, char** argv)
{
    return agentMain(argc, argv, asragtSpec());
}
