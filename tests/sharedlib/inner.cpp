// Default visibility on purpose: the shared objects that link this archive
// must still not export it.
int qxshlib_inner_twice(int v)
{
    return 2 * v;
}
