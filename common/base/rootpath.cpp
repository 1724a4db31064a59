/*
 * Prepends QX_ROOT, read afresh on each call, to fixed paths.
 */
#include "rootpath.h"

#include <cstdlib>

std::string qxPath(const char* fixedPath)
{
    const char* root = std::getenv("QX_ROOT");
    std::string path;
    if (root != nullptr)
        path = root;
    // No separator is added: /t and /proc/modules give /t/proc/modules.
    path += fixedPath;
    return path;
}

std::string qxPath(const std::string& fixedPath)
{
    return qxPath(fixedPath.c_str());
}
