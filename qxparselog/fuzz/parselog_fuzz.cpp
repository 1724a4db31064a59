// Fuzz target of the parse-log reader over arbitrary event specification
// files. Input: 8 bytes of the record (sensor type, trigger, event data 1-3,
// sensor number, event message format, flags), then the file's text.
#include "evtdesc.h"
#include "fuzzroot.h"
#include "log.h"
#include "parser.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string specPath;

void use(const sdType& sd)
{
    if (sd.pb == nullptr)
        return;
    char out[64];
    CopySlice(sd, out, sizeof out);
    if (memchr(out, '\0', sizeof out) == nullptr)
        abort();
    FSameStr("SensorType", sd);
    ExtractValue(sd);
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
    Sel sel;
    memset(&sel, 0, sizeof sel);
    sel.recordType = 2;
    sel.sensorType = data[0];
    sel.eventTrigger = data[1];
    sel.eventData1 = data[2];
    sel.eventData2 = data[3];
    sel.eventData3 = data[4];
    sel.sensorNumber = data[5];
    sel.eventVersion = data[6];
    std::string text(reinterpret_cast<const char*>(data + 8), size - 8);
    // With flag bit 0 the file is padded at its start to whole pages, so
    // that a read past its end leaves the mapping instead of finding the
    // zeros of the last page.
    if ((data[7] & 1) != 0 && text.size() % 4096 != 0)
        text.insert(0, 4096 - text.size() % 4096, '\n');
    fuzzroot::writeFile(specPath, text.data(), text.size());

    ParseFileClass parser;
    if (parser.StartParse(specPath.c_str()) != 0)
        return 0;
    sdType thing, param;
    int things = 0;
    while (parser.GetNextThing(&thing, &param)) {
        use(thing);
        use(param);
        if (++things > 100000)
            abort();   // the walk must make progress
    }
    EventDescType desc;
    if (GetEventDesc(parser, sel, &desc) == 0) {
        use(desc.sdDesc);
        use(desc.sdSeverity);
        use(desc.sdTrapId);
        use(desc.sdID);
        for (unsigned i = 0; i < EVTDESC_VARBINDS; ++i)
            use(desc.rgsdVar[i]);
    }
    parser.EndParse();
    return 0;
}
