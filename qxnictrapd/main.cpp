/*
 * Runs nictrapdMain() and turns any exception that escapes it into exit status 1.
 */
#include "nictrapd.h"

#include "log.h"

int main()
{
    try {
        return nictrapdMain();
    } catch (...) {
        log(LOG_WARNING, "An unknow exception was handled\n");
        return 1;
    }
}
