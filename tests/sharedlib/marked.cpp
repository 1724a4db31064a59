// Exports only what carries default visibility.
int qxshlib_inner_twice(int v);

extern "C" __attribute__((visibility("default"))) int qxshlib_product(int a, int b)
{
    return qxshlib_inner_twice(a) * b / 2;
}

extern "C" int qxshlib_hidden(int v)
{
    return v - 1;
}
