/*
 * Runs the collector once and turns its -1 into exit status 255.
 */
#include "pciclt.h"

int main()
{
    return collectPCIVersion() == 0 ? 0 : 255;
}
