#include "qxhswapi.h"

#include "qxdrvsim.h"

#include <cstring>
#include <string>

#define QX_EXPORT __attribute__((visibility("default")))

namespace {

// Loads the state before asking whether the named call is set to fail, so a read error wins over a
// simulated failure. On 0 the state is filled and ready for use.
int current(qxdrvsim::State& state, const char* call)
{
    if (qxdrvsim::read(state) != 0)
        return HSW_ERR_IO;
    if (qxdrvsim::failing(state, call))
        return HSW_ERR_SIMULATED;
    return 0;
}

}   // namespace

extern "C" {

QX_EXPORT int DiscoverHSCages(int* pnCages)
{
    if (pnCages == nullptr)
        return HSW_ERR_INVALID;
    qxdrvsim::State state;
    int rc = current(state, "discover");
    if (rc != 0)
        return rc;
    *pnCages = static_cast<int>(state.cages.size());
    return 0;
}

QX_EXPORT int HSCageGetDesc(int index, CageDescType* pDesc)
{
    if (pDesc == nullptr)
        return HSW_ERR_INVALID;
    qxdrvsim::State state;
    int rc = current(state, "desc");
    if (rc != 0)
        return rc;
    if (index < 0 || static_cast<size_t>(index) >= state.cages.size())
        return HSW_ERR_NO_CAGE;
    const qxdrvsim::Cage& c = state.cages[index];
    memset(pDesc, 0, sizeof *pDesc);
    pDesc->cageAddr = static_cast<uint16_t>(c.address);
    // rgBays has room for 16 entries, so a cage with 20 bays is reported with nBays 16 and the
    // rest are left out.
    size_t bays = c.bays.size() < HSW_MAX_BAYS ? c.bays.size() : HSW_MAX_BAYS;
    pDesc->nBays = static_cast<uint16_t>(bays);
    pDesc->idAdapter = static_cast<uint8_t>(c.adapter);
    pDesc->idChannel = static_cast<uint8_t>(c.channel);
    pDesc->bType = static_cast<uint8_t>(c.type);
    for (size_t i = 0; i < bays; ++i) {
        const qxdrvsim::Bay& b = c.bays[i];
        const qxdrvsim::Unit* u = qxdrvsim::findUnit(state, c.adapter, c.channel, b.target);
        pDesc->rgBays[i].idTarget = static_cast<uint8_t>(b.target);
        // The low five bits are the SCSI peripheral device type, where 0 is a disk. A processor,
        // type 3, at the target leaves the bay reading empty.
        pDesc->rgBays[i].bPresent = u != nullptr && u->present && (u->deviceType & 0x1F) == 0 ? 1 : 0;
        pDesc->rgBays[i].location = static_cast<uint16_t>(b.location);
    }
    return 0;
}

QX_EXPORT int HSCageAdjustLED(int index, int bay, uint32_t level)
{
    if (level > 1)
        return HSW_ERR_INVALID;
    qxdrvsim::State state;
    int rc = current(state, "led");
    if (rc != 0)
        return rc;
    int result = 0;
    uint32_t address = 0;
    // Index and bay are checked again here, against the state being changed, because the copy read
    // above may be out of date. The reason for a refusal travels out in result, since a nonzero
    // return of update itself is reported as HSW_ERR_IO.
    int err = qxdrvsim::update([&](qxdrvsim::State& s) {
        if (index < 0 || static_cast<size_t>(index) >= s.cages.size()) {
            result = HSW_ERR_NO_CAGE;
            return false;
        }
        qxdrvsim::Cage& c = s.cages[index];
        if (bay < 0 || static_cast<size_t>(bay) >= c.bays.size() || bay >= HSW_MAX_BAYS) {
            result = HSW_ERR_NO_BAY;
            return false;
        }
        c.bays[bay].light = level;
        address = c.address;
        return true;
    });
    if (err != 0)
        return HSW_ERR_IO;
    if (result != 0)
        return result;
    // The address is written in decimal, so cage 0x120 shows up as cage=288.
    qxdrvsim::trace("light cage=" + std::to_string(address) + " bay=" + std::to_string(bay) +
                    " level=" + std::to_string(level));
    return 0;
}

}   // extern "C"
