// qxnicagt: the SNMP pass agent of the NIC MIB.
#include "nicmib.h"

int main(int argc, char** argv)
{
    return nicAgentMain(argc, argv);
}
