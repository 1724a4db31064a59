// qxplatform mmc: the management controller.
#include "command.h"

#include "qxmcuapi.h"
#include "qxmcusim.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void mmcUsage(FILE* out)
{
    fprintf(out,
            "usage: qxplatform mmc show\n"
            "       qxplatform mmc present|absent\n"
            "       qxplatform mmc add-time SECONDS|auto\n"
            "       qxplatform mmc fail none|open|info|close[,...]\n"
            "add-time fixes the time of the most recent event-log addition the\n"
            "  controller reports (seconds of its local-time clock); auto reports\n"
            "  the newest record's time stamp as that clock shows it.\n"
            "fail makes RetryMMC_OpenDevice (open), MMC_GetSELInfo (info) or\n"
            "  RetryMMC_CloseDevice (close) fail.\n");
}

int usageError(const char* what)
{
    fprintf(stderr, "qxplatform mmc: %s\n", what);
    mmcUsage(stderr);
    return QXPLATFORM_USAGE;
}

int loadState(qxmcusim::State& s)
{
    int err = qxmcusim::load(s);
    if (err != 0) {
        fprintf(stderr, "qxplatform mmc: cannot read %s: %s\n", qxmcusim::stateFile().c_str(), strerror(err));
        return QXPLATFORM_FAILED;
    }
    return QXPLATFORM_OK;
}

int storeState(const qxmcusim::State& s)
{
    int err = qxmcusim::store(s);
    if (err != 0) {
        fprintf(stderr, "qxplatform mmc: cannot write %s: %s\n", qxmcusim::stateFile().c_str(), strerror(err));
        return QXPLATFORM_FAILED;
    }
    return QXPLATFORM_OK;
}

int mmcShow()
{
    qxmcusim::State s;
    int rc = loadState(s);
    if (rc != QXPLATFORM_OK)
        return rc;
    printf("controller: %s\n", s.present ? "present" : "absent");
    if (!s.present)
        return QXPLATFORM_OK;
    rc = RetryMMC_OpenDevice();
    if (rc != MMC_SUCCESS) {
        printf("open failed (controller error %d)\n", rc);
        return QXPLATFORM_OK;
    }
    uint8_t version = 0, support = 0;
    uint16_t entries = 0, freeSpace = 0;
    uint32_t addTime = 0, eraseTime = 0;
    rc = MMC_GetSELInfo(&version, &entries, &freeSpace, &addTime, &eraseTime, &support);
    if (rc == MMC_SUCCESS)
        printf("SEL version 0x%02X, %u records, %u bytes free, most recent addition %u%s, erase %u\n", version,
               entries, freeSpace, addTime, s.fixedAddTime ? " (fixed)" : "", eraseTime);
    else
        printf("get SEL info failed (controller error %d)\n", rc);
    int closed = RetryMMC_CloseDevice();
    if (closed != MMC_SUCCESS)
        printf("close failed (controller error %d)\n", closed);
    return QXPLATFORM_OK;
}

int runMmc(int argc, char** argv)
{
    if (argc < 2)
        return usageError("missing verb");
    const char* verb = argv[1];
    if (strcmp(verb, "show") == 0) {
        if (argc != 2)
            return usageError("show takes no arguments");
        return mmcShow();
    }
    qxmcusim::State s;
    int rc = loadState(s);
    if (rc != QXPLATFORM_OK)
        return rc;
    if (strcmp(verb, "present") == 0 || strcmp(verb, "absent") == 0) {
        if (argc != 2)
            return usageError("present and absent take no arguments");
        s.present = strcmp(verb, "present") == 0;
    } else if (strcmp(verb, "add-time") == 0) {
        if (argc != 3)
            return usageError("add-time takes SECONDS or auto");
        if (strcmp(argv[2], "auto") == 0) {
            s.fixedAddTime = false;
        } else {
            const char* text = argv[2];
            char* end = nullptr;
            errno = 0;
            unsigned long long v = strtoull(text, &end, 0);
            if (*text == '\0' || *text == '-' || *text == '+' || errno != 0 || *end != '\0' || v > 0xFFFFFFFFull)
                return usageError("add-time: not a number of seconds (0..4294967295)");
            s.fixedAddTime = true;
            s.addTime = static_cast<uint32_t>(v);
        }
    } else if (strcmp(verb, "fail") == 0) {
        if (argc != 3)
            return usageError("fail takes none or a list of open, info, close");
        int mask = qxmcusim::FAIL_NONE;
        if (strcmp(argv[2], "none") != 0) {
            std::string list = argv[2];
            size_t from = 0;
            for (;;) {
                size_t comma = list.find(',', from);
                std::string word = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
                if (word == "open")
                    mask |= qxmcusim::FAIL_OPEN;
                else if (word == "info")
                    mask |= qxmcusim::FAIL_SEL_INFO;
                else if (word == "close")
                    mask |= qxmcusim::FAIL_CLOSE;
                else
                    return usageError("fail takes none or a list of open, info, close");
                if (comma == std::string::npos)
                    break;
                from = comma + 1;
            }
        }
        s.failures = mask;
    } else {
        return usageError("unknown verb");
    }
    rc = storeState(s);
    if (rc == QXPLATFORM_OK)
        printf("controller state written\n");
    return rc;
}

} // namespace

QXPLATFORM_COMMAND(mmc, "mmc", "management controller: show, present, absent, add-time, fail", runMmc, mmcUsage);
