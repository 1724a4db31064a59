/* The floor for a pass program: start, print a three-line answer, exit. */
#include <stdio.h>

int main(void)
{
    fputs(".1.3.6.1.4.1.47319.2.23.99.1.0\ninteger\n1\n", stdout);
    return 0;
}
