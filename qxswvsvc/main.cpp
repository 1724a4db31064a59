/*
 * Starts the revision history service and returns its exit status.
 */
#include "swvsvc.h"

int main()
{
    return serviceMain();
}
