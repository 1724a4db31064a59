// qxplatform fru: the FRU devices of the simulated management controllers,
// written from a readable description, and their failure switches.
#include "command.h"

#include "qxipmfru.h"
#include "qxipmsim.h"
#include "safefile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void fruUsage(FILE* out)
{
    fprintf(out, "usage: qxplatform fru load ADDR DESCRIPTION-FILE\n"
                 "       qxplatform fru show ADDR\n"
                 "       qxplatform fru remove ADDR\n"
                 "       qxplatform fru throw N [COUNT] | off\n"
                 "       qxplatform fru base ok|fail\n"
                 "load writes the FRU image of the controller at IPMB address ADDR (0x28,\n"
                 "  ...) from the description and puts the controller on the bus. The\n"
                 "  description has one item a line ('#' starts a comment):\n"
                 "    board manufacturer|product|serial|part|fileid TEXT\n"
                 "    record sys-url|sys-name|sys-ip|comp-url|comp-name|comp-ip TEXT\n"
                 "    record sys-id NUMBER\n"
                 "show prints the image in hexadecimal; remove deletes it.\n"
                 "throw makes FRU requests number N to N+COUNT-1 (COUNT 1 unless given),\n"
                 "  counted from now, throw the library's exception; off ends that.\n"
                 "base fail makes CreateIPMBaseController return 0.\n");
}

int usageError(const char* what)
{
    return platformUsageError("fru", fruUsage, what);
}

// The error number comes in as an argument, so errno is not read here after other calls could have
// changed it.
int failed(const char* what, const std::string& path, int err)
{
    fprintf(stderr, "qxplatform fru: cannot %s %s: %s\n", what, path.c_str(), strerror(err));
    return QXPLATFORM_FAILED;
}

int load(uint8_t addr, const char* descriptionPath)
{
    std::string description;
    if (int err = readWholeFile(descriptionPath, description))
        return failed("read", descriptionPath, err);
    std::vector<uint8_t> image;
    std::string error;
    // The image is built completely in memory before anything is written, so a bad description
    // leaves both the controller state and an earlier image as they were.
    if (!qxipmfru::buildImage(description, &image, &error)) {
        fprintf(stderr, "qxplatform fru: %s: %s\n", descriptionPath, error.c_str());
        return QXPLATFORM_FAILED;
    }
    // The whole state is loaded, extended and stored again, so the other controllers are kept.
    // Indexing the container adds a default entry only for a new address; a controller already
    // there keeps its answer and its throw setting.
    qxipmsim::State controllers;
    if (int err = qxipmsim::load(controllers))
        return failed("read", qxipmsim::stateFile(), err);
    // The controller answers Get Device ID as well: put it on the bus.
    controllers.controllers[addr];
    // The controller goes on the bus before its image is written. Repeating load after a failed
    // image write finds the entry already there and goes on to the image.
    if (int err = qxipmsim::store(controllers))
        return failed("write", qxipmsim::stateFile(), err);
    std::string path = qxipmfru::imageFile(addr);
    if (int err = safeRewrite(path, std::string(image.begin(), image.end())))
        return failed("write", path, err);
    printf("FRU image of 0x%02X written (%zu bytes)\n", addr, image.size());
    return QXPLATFORM_OK;
}

int show(uint8_t addr)
{
    std::string image;
    std::string path = qxipmfru::imageFile(addr);
    if (int err = readWholeFile(path, image))
        return failed("read", path, err);
    // Sixteen bytes go on a line, and the last byte also ends its line: 20 bytes print as 16 and
    // then 4. The cast keeps a byte such as 0xC0 from being sign-extended to ffffffc0 where char
    // is signed. An empty image prints nothing.
    for (size_t i = 0; i < image.size(); ++i)
        printf("%02x%s", static_cast<unsigned char>(image[i]), (i % 16 == 15 || i + 1 == image.size()) ? "\n" : " ");
    return QXPLATFORM_OK;
}

int runFru(int argc, char** argv)
{
    if (argc < 2)
        return usageError("missing verb");
    const char* verb = argv[1];
    uint8_t addr = 0;
    if (strcmp(verb, "load") == 0) {
        if (argc != 4 || !platformAddress(argv[2], addr))
            return usageError("load takes ADDR DESCRIPTION-FILE");
        return load(addr, argv[3]);
    }
    if (strcmp(verb, "show") == 0) {
        if (argc != 3 || !platformAddress(argv[2], addr))
            return usageError("show takes ADDR");
        return show(addr);
    }
    if (strcmp(verb, "remove") == 0) {
        if (argc != 3 || !platformAddress(argv[2], addr))
            return usageError("remove takes ADDR");
        std::string path = qxipmfru::imageFile(addr);
        if (unlink(path.c_str()) != 0 && errno != ENOENT)
            return failed("remove", path, errno);
        printf("FRU image of 0x%02X removed\n", addr);
        return QXPLATFORM_OK;
    }
    qxipmfru::State s;
    if (int err = qxipmfru::load(s))
        return failed("read", qxipmfru::stateFile(), err);
    if (strcmp(verb, "throw") == 0) {
        unsigned long from = 0, count = 1;
        if (argc == 3 && strcmp(argv[2], "off") == 0) {
            from = 0;
            count = 0;
        } else if (argc < 3 || argc > 4 || !platformNumber(argv[2], 10, 1000000, from) || from == 0 ||
                   (argc == 4 && (!platformNumber(argv[3], 10, 1000000, count) || count == 0))) {
            return usageError("throw takes N (from 1) and COUNT (from 1), or off");
        }
        s.throwFrom = static_cast<unsigned>(from);
        s.throwCount = static_cast<unsigned>(count);
        s.served = 0;
    } else if (strcmp(verb, "base") == 0) {
        if (argc != 3 || (strcmp(argv[2], "ok") != 0 && strcmp(argv[2], "fail") != 0))
            return usageError("base takes ok or fail");
        s.failBase = strcmp(argv[2], "fail") == 0;
    } else {
        return usageError("unknown verb");
    }
    if (int err = qxipmfru::store(s))
        return failed("write", qxipmfru::stateFile(), err);
    printf("FRU state written\n");
    return QXPLATFORM_OK;
}

}   // namespace

QXPLATFORM_COMMAND(fru, "fru", "FRU devices of the IPMI controllers: load, show, remove, throw, base", runFru,
                   fruUsage);
