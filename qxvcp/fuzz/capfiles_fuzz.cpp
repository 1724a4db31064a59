// Fuzz target of the capacity files' readers: a drive's run state in
// "qxvolcap.var" and its history file. Input: the mount point on the first
// line, then the text that both files hold. Whatever the text, a read either
// fails or answers values in range, a sample added reads back as the newest,
// and a run state written reads back as written.
#include "fuzzroot.h"
#include "log.h"
#include "qxvolcap.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string root = fuzzroot::make({"var/qxserver/volcap"});
    globalPath = root + "/var/qxserver/volcap/";
    BuildSharedVarFilename(globalPath, &fileVar);
    setLogSink(fuzzroot::quietSink);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t from = 0;
    std::string mount = fuzzroot::line(input, &from).c_str();
    // Mount points as the drive list keeps them: absolute, one file name long.
    if (mount.empty() || mount[0] != '/' || mount.size() > 200)
        return 0;
    std::string text = input.substr(from);
    std::string hist;
    BuildDatFilename(&hist, globalPath, mount.c_str());
    fuzzroot::writeFile(fileVar, text.data(), text.size());
    fuzzroot::writeFile(hist, text.data(), text.size());
    const char* m = mount.c_str();

    sharedInfo s;
    ReadSharedVars(m, &s);

    int last = 0, overflow = 0, count = -1;
    GetHistStatus(m, &last, &overflow, &count);
    if (count < 0 || count > HIST_SLOTS)
        abort();
    for (int age :
         {-1, 0, 1, count - 1, count, int(HIST_LAST_SLOT), int(HIST_SLOTS), last, last == INT32_MIN ? 0 : -last}) {
        drvSample sample = {};
        if (ReadHistSample(m, age, &sample) == 0 &&
            (sample.ltime < 0 || sample.nCapacityTotal < 0 || sample.nCapacityFree < 0 || sample.nCapacityUsed < 0 ||
             sample.nCapacityUsed > sample.nCapacityTotal))
            abort();
    }

    drvSample added = {1700000000, 1000, 250, 750};
    if (AddHistSample(m, &added) == 0) {
        drvSample back = {};
        if (ReadHistSample(m, 0, &back) != 0 || back.ltime != added.ltime ||
            back.nCapacityTotal != added.nCapacityTotal || back.nCapacityFree != added.nCapacityFree ||
            back.nCapacityUsed != added.nCapacityUsed)
            abort();
        int after = -1;
        GetHistStatus(m, nullptr, nullptr, &after);
        if (after < 1)
            abort();
    }

    const sharedInfo written = {3, 7, 1, 0, 1};
    if (WriteSharedVars(m, &written) == 0) {
        sharedInfo back = {};
        if (ReadSharedVars(m, &back) != 0 || back.nTrapPollTimeRemaining != 3 || back.nHistSampleTimeRemaining != 7 ||
            back.nLoThresholdMet != 1 || back.nWarnThresholdMet != 0 || back.nCritThresholdMet != 1)
            abort();
    }
    return 0;
}
