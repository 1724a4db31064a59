#include "fakehdd.h"

#include <cstring>

FakeHdd g_fakeHdd;
std::mutex g_fakeHddLock;

CageInfoType fakeCage(uint16_t address, std::vector<uint8_t> targets)
{
    CageInfoType cage;
    memset(&cage, 0, sizeof cage);
    cage.cageAddr = address;
    cage.nBays = static_cast<uint16_t>(targets.size());
    for (size_t i = 0; i < targets.size() && i < QX_CAGE_MAX_BAYS; ++i) {
        cage.rgBays[i].idTarget = targets[i];
        // Bays at even positions are present: targets {4, 5} give 4 present and 5 absent.
        cage.rgBays[i].bPresent = static_cast<uint8_t>(i % 2 == 0);
    }
    return cage;
}

extern "C" {

void SetActivityCallback(DoneCallBackType* pCallback)
{
    g_fakeHdd.flashCallback = pCallback;
}
void SetFirmwareCallback(DoneCallBackType* pCallback)
{
    g_fakeHdd.firmwareCallback = pCallback;
}

ErrorType InitializeDiags(CageInfoType* pSFCageMapRet, int* pnCagesRet)
{
    std::lock_guard<std::mutex> lock(g_fakeHddLock);
    // A failed discovery leaves both outputs untouched.
    if (g_fakeHdd.discoverResult != 0)
        return g_fakeHdd.discoverResult;
    int n = static_cast<int>(g_fakeHdd.cages.size());
    if (n > QX_CAGES_MAX)
        n = QX_CAGES_MAX;
    // Without a map to fill, the count is still reported.
    for (int i = 0; pSFCageMapRet != nullptr && i < n; ++i)
        pSFCageMapRet[i] = g_fakeHdd.cages[static_cast<size_t>(i)];
    if (pnCagesRet != nullptr)
        *pnCagesRet = n;
    return 0;
}

ErrorType SFAdjustPowerLED(int TargetID, int cageaddr, Index level)
{
    std::lock_guard<std::mutex> lock(g_fakeHddLock);
    // Recorded before any refusal, so tests see failed attempts too. Numbers are decimal: cage
    // 0x20 appears as 32.
    g_fakeHdd.calls.push_back("led " + std::to_string(TargetID) + " " + std::to_string(cageaddr) + " " +
                              std::to_string(level));
    // A forced result wins over the lookup. Otherwise an unknown cage and an unknown target in a
    // known cage give different errors; bPresent is not looked at, so an empty bay is accepted.
    if (g_fakeHdd.ledResult != 0)
        return g_fakeHdd.ledResult;
    for (const auto& cage : g_fakeHdd.cages) {
        if (cage.cageAddr != cageaddr)
            continue;
        for (int j = 0; j < cage.nBays; ++j)
            if (cage.rgBays[j].idTarget == TargetID)
                return 0;
        return ERR_TARGET_NOT_IN_CAGE;
    }
    return ERR_CAGE_NOT_FOUND;
}

ErrorType FlashActivityLightAllDrives(int adaptertype, int adapternum, int channel, Index passes)
{
    std::lock_guard<std::mutex> lock(g_fakeHddLock);
    g_fakeHdd.calls.push_back("flashall " + std::to_string(adaptertype) + " " + std::to_string(adapternum) + " " +
                              std::to_string(channel) + " " + std::to_string(passes));
    return g_fakeHdd.startResult;
}

ErrorType FlashDriveActivityLight(int adaptertype, int adapternum, int channel, int target, Index passes)
{
    std::lock_guard<std::mutex> lock(g_fakeHddLock);
    g_fakeHdd.calls.push_back("flash " + std::to_string(adaptertype) + " " + std::to_string(adapternum) + " " +
                              std::to_string(channel) + " " + std::to_string(target) + " " + std::to_string(passes));
    return g_fakeHdd.startResult;
}

ErrorType GetDriveReadiness(int, int, int, int, Index* piLevelRet)
{
    std::lock_guard<std::mutex> lock(g_fakeHddLock);
    // The level is written only on success; on failure the caller's variable keeps its value.
    if (g_fakeHdd.readinessResult == 0)
        *piLevelRet = g_fakeHdd.readiness;
    return g_fakeHdd.readinessResult;
}

ErrorType UpdateDriveFWImage(int adaptertype, int adapternum, int channel, int target, sdType sdImage)
{
    std::lock_guard<std::mutex> lock(g_fakeHddLock);
    g_fakeHdd.calls.push_back("firmware " + std::to_string(adaptertype) + " " + std::to_string(adapternum) + " " +
                              std::to_string(channel) + " " + std::to_string(target));
    if (g_fakeHdd.startResult == 0)
        g_fakeHdd.image.assign(reinterpret_cast<const char*>(sdImage.pb), sdImage.cb);
    return g_fakeHdd.startResult;
}
}
