// Fuzz target of the registry reader, and of the writer's walk over an
// existing registry. Input: a full key ("SECTION=NAME") on the first line,
// a value to store on the second ("-" for none), then the registry's text.
#include "fuzzroot.h"
#include "log.h"
#include "registry.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::string registryPath;
std::string backupPath;

void readAll(const std::string& key)
{
    unsigned int n = 0;
    GetRegDataEx(key.c_str(), nullptr, 0, &n);
    char four[4];
    GetRegDataEx(key.c_str(), four, sizeof four, &n);
    char text[300];
    memset(text, 0x55, sizeof text);
    if (GetRegData(key.c_str(), text, sizeof text) == 0 && n < sizeof text &&
        memchr(text, '\0', sizeof text) == nullptr)
        abort();
}

}   // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string& root = fuzzroot::make({"var/qxserver", "tmp"});
    registryPath = root + "/var/qxserver/registry.ini";
    backupPath = root + "/var/qxserver/registry.BAK";
    setLogSink(fuzzroot::quietSink);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t from = 0;
    std::string key = fuzzroot::line(input, &from);
    std::string value = fuzzroot::line(input, &from);
    std::string text = input.substr(from);

    unlink(backupPath.c_str());
    fuzzroot::writeFile(registryPath, text.data(), text.size());
    readAll(key);
    if (value != "-") {
        SetRegData(key.c_str(), value.data(), value.size());
        readAll(key);
    }
    return 0;
}
