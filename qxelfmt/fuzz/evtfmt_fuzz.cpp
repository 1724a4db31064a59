// Fuzz target of the event formatter over arbitrary event specification
// files. Input: 8 bytes of the record (sensor type, trigger, event data 1-3,
// sensor number, converted reading, converted threshold), the additional
// text up to a line feed, then the file's text.
#include "fuzzroot.h"
#include "log.h"
#include "qxelfmt.h"
#include "trapvar.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string specPath;

bool terminated(const char* text, size_t size)
{
    return memchr(text, '\0', size) != nullptr;
}

}   // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    specPath = fuzzroot::make({"usr/qxserver/etc"}) + "/usr/qxserver/etc/evtspec.cfg";
    setLogSink(fuzzroot::quietSink);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8)
        return 0;
    EvtStruct evt;
    memset(&evt, 0, sizeof evt);
    evt.selEntry.recordType = 2;
    evt.selEntry.eventVersion = 3;
    evt.selEntry.sensorType = data[0];
    evt.selEntry.eventTrigger = data[1];
    evt.selEntry.eventData1 = data[2];
    evt.selEntry.eventData2 = data[3];
    evt.selEntry.eventData3 = data[4];
    evt.selEntry.sensorNumber = data[5];
    evt.convertedReading = static_cast<int8_t>(data[6]);
    evt.convertedThreshold = static_cast<int8_t>(data[7]);
    std::string rest(reinterpret_cast<const char*>(data + 8), size - 8);
    size_t nl = rest.find('\n');
    std::string add = rest.substr(0, nl == std::string::npos ? rest.size() : nl);
    std::string definitions = nl == std::string::npos ? std::string() : rest.substr(nl + 1);
    strncpy(evt.szAddString, add.c_str(), sizeof evt.szAddString - 1);
    fuzzroot::writeFile(specPath, definitions.data(), definitions.size());

    // As the trap daemon and the collector do: the event text first.
    unsigned long count = 0;
    if (QXELFMT_ReadKey(&evt.selEntry.sensorType, &evt.selEntry.eventTrigger, &evt.selEntry.eventData1, "String",
                        evt.szEventString, &count) == 0) {
        if (!terminated(evt.szEventString, sizeof evt.szEventString) || count >= sizeof evt.szEventString)
            abort();
    }
    char text[QXELFMT_TEXT_SIZE] = "";
    QXELFMT_FormatEventToString(&evt, text);
    if (!terminated(text, sizeof text))
        abort();

    CAttrValue attrs[QXELFMT_VARBIND_SLOTS];
    int n = 0;
    QXELFMT_FormatEventToVarbind(&evt, attrs, &n);
    if (n < 0 || n > QXELFMT_VARBIND_SLOTS)
        abort();

    char key[QXELFMT_TEXT_SIZE];
    QXELFMT_ReadKey(&evt.selEntry.sensorType, nullptr, nullptr, "TrapID", key, nullptr);
    QXELFMT_ReadKey(&evt.selEntry.sensorType, &evt.selEntry.eventTrigger, nullptr, "Varbind1", key, &count);

    // Templates straight from the additional text's line.
    char token[QXELFMT_TEXT_SIZE];
    QXELFMT_GetToken(STRING_OUTPUT, add.c_str(), &evt, token);
    if (!terminated(token, sizeof token))
        abort();
    CAttrValue one;
    QXELFMT_GetToken(VARBIND_OUTPUT, add.c_str(), &evt, &one);
    return 0;
}
