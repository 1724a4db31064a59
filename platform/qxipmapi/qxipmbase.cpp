// The base controller of the IPMI library: the connection that controller
// objects talk through. The simulation hands out a handle unless the FRU
// state says it fails.
#include "qxipmapi.h"
#include "qxipmfru.h"

extern "C" {

unsigned long CreateIPMBaseController(int, int, int, int, int)
{
    qxipmfru::State state;
    if (qxipmfru::load(state) != 0 || state.failBase)
        return 0;
    static unsigned long next = 0;
    return ++next;
}

void DestroyIPMBaseController(unsigned long) {}

}   // extern "C"
