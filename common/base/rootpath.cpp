#include "rootpath.h"

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<unsigned long> rootGeneration(0);
}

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

unsigned long qxRootGeneration()
{
    return rootGeneration.load(std::memory_order_relaxed);
}

void qxRootChanged()
{
    rootGeneration.fetch_add(1, std::memory_order_relaxed);
}
