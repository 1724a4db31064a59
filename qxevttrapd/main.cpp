// qxevttrapd: the event trap daemon. It takes no arguments.
#include "evttrapd.h"

int main()
{
    return evttrapdMain();
}
