// qxrccsvc: registers the remote management card as a component of the
// server, refreshed every 300 seconds.
#include "rccsvc.h"

int main()
{
    return serviceMain(300);
}
