/*
 * Hands the command line to vcptrapdMain and exits with its result.
 */
#include "vcptrapd.h"

int main(int argc, char** argv)
{
    return vcptrapdMain(argc, argv);
}
