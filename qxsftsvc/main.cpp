// qxsftsvc: the SAF-TE enclosure service.
#include "sftsvc.h"

int main()
{
    return ServiceMain();
}
