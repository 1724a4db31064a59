// qxpfmsvc: the predictive failure service.
#include "pfmsvc.h"

int main()
{
    return qxpfm::ServiceMain();
}
