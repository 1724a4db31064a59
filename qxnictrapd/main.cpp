/*
 * Runs the daemon, turning an escaped exception into exit status 1.
 */
#include "nictrapd.h"

#include "log.h"

int main()
{
    try {
        return nictrapd_main();
    } catch (...) {
        log(LOG_WARNING, "An unknow exception was handled\n");
        return 1;
    }
}
