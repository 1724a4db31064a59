// Links libqxshlib_listed.so.1 and calls it: the exported names resolve
// when the loader maps the library.
#include <cstring>

extern "C" int qxshlib_sum(int a, int b);
extern "C" const char* qxshlib_version();

int main()
{
    return qxshlib_sum(2, 3) == 5 && strcmp(qxshlib_version(), "1") == 0 ? 0 : 1;
}
