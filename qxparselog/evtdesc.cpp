/*
 * Finds one event's block by a linear scan of the specification file. Sections nest as SensorType,
 * EvtTrigger, Offset, and the state narrows through them until the matching block's key lines are
 * stored as slices. CopySlice must therefore run before the parser closes or reopens its file.
 */
#include "evtdesc.h"

#include <cctype>
#include <cstring>

namespace {

enum State { OUTSIDE = 0, IN_SENSOR = 1, IN_TRIGGER = 2, IN_BLOCK = 3 };

void takeKey(const sdType& key, const sdType& value, EventDescType* d)
{
    if (FSameStr("String", key)) {
        d->sdDesc = value;
    } else if (FSameStr("Severity", key)) {
        d->sdSeverity = value;
    } else if (FSameStr("TrapID", key)) {
        d->sdTrapId = value;
    } else if (FSameStr("SymbolicName", key)) {
        d->sdID = value;
    } else if (FSameStr("VarBind", key)) {
        // Exactly one digit after the name: VarBind0 .. VarBind9.
        if (key.cb != 8 || !isdigit(static_cast<unsigned char>(key.pb[7])))
            return;
        unsigned slot = static_cast<unsigned>(key.pb[7] - '0');
        d->rgsdVar[slot] = value;
        // VarBind3 alone gives nVarBinds 4, with slots 0 to 2 left null.
        if (slot + 1 > d->nVarBinds)
            d->nVarBinds = slot + 1;
    }
}

}   // namespace

int GetEventDesc(ParseFileClass& parser, SELRecordType Event, EventDescType* pDescRet)
{
    if (pDescRet == nullptr)
        return ParseFileClass::NOT_OPEN;
    QXEL_MapEventRecord2to3(&Event);
    if (parser.RestartParse() == ParseFileClass::NOT_OPEN)
        return ParseFileClass::NOT_OPEN;
    memset(pDescRet, 0, sizeof *pDescRet);

    int state = OUTSIDE;
    sdType thing, param;
    while (parser.GetNextThing(&thing, &param)) {
        // Only section lines come back with a null param; a key with an empty value still has a
        // pointer.
        if (param.pb != nullptr) {
            if (state == IN_BLOCK) {
                pDescRet->fRecordGood = true;
                takeKey(thing, param, pDescRet);
            }
            continue;
        }
        // Whatever section comes next closes the block, so the first match wins.
        if (state == IN_BLOCK)
            return 0;
        if (FSameStr("SensorType", thing)) {
            state = ExtractValue(thing) == Event.sensorType ? IN_SENSOR : OUTSIDE;
        } else if (FSameStr("EvtTrigger", thing)) {
            // A mismatch falls back to IN_SENSOR, so later triggers of the same sensor are still
            // tried.
            if (state == IN_SENSOR || state == IN_TRIGGER)
                state = ExtractValue(thing) == Event.eventTrigger ? IN_TRIGGER : IN_SENSOR;
        } else if (FSameStr("Offset", thing)) {
            // eventData1 0x6F leaves 15, which "Offset 0x0F" matches.
            if (state == IN_TRIGGER && ExtractValue(thing) == (Event.eventData1 & 0x0Fu))
                state = IN_BLOCK;
        }
    }
    return 0;
}

void CopySlice(const sdType& sd, char* out, size_t size)
{
    if (out == nullptr || size == 0)
        return;
    // A null slice yields an empty string.
    size_t n = sd.pb == nullptr ? 0 : sd.cb;
    if (n > size - 1)
        n = size - 1;
    if (n > 0)
        memcpy(out, sd.pb, n);
    out[n] = '\0';
}
