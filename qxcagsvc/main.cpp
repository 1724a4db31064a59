// qxcagsvc: serves the cage agent the drive cages, bay lights, activity-light
// flashing and the firmware download and update of one drive.
#include "cagdaemon.h"

int main()
{
    return CageServiceMain();
}
