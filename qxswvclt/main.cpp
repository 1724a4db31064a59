/*
 * Runs one collection pass; its result becomes the exit status.
 */
#include "swvclt.h"

int main()
{
    return collectorMain();
}
