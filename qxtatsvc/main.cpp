// qxtatsvc: serves the tattoo agent the SCSI adapters and disks of the
// server, a was-located mark per disk and inventory rebuilds.
#include "tatdaemon.h"

int main()
{
    return TattooServiceMain();
}
