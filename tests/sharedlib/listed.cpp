// Exports what listed.exports names; everything else stays inside, even a
// name marked with default visibility.
int qxshlib_inner_twice(int v);

extern "C" int qxshlib_sum(int a, int b)
{
    return qxshlib_inner_twice(a) / 2 + b;
}

extern "C" const char* qxshlib_version()
{
    return "1";
}

extern "C" __attribute__((visibility("default"))) int qxshlib_unlisted(int v)
{
    return v + 1;
}
