#include "qxscsapi.h"

#include "qxdrvsim.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

// Keeps the entry points in the library's dynamic symbol table even when the rest is built with
// hidden visibility; extern "C" below keeps their names unmangled.
#define QX_EXPORT __attribute__((visibility("default")))

namespace {

// A state that cannot be read fails the call, as a bus that does not answer.
uint32_t current(qxdrvsim::State& state, const char* call)
{
    // The read comes first because the failure switches are part of the state itself.
    if (qxdrvsim::read(state) != 0)
        return SCSI_ERR_IO;
    if (qxdrvsim::failing(state, call))
        return SCSI_ERR_SIMULATED;
    return 0;
}

// The result points into state, so it is usable only while that object lives and is not loaded
// again. A pulled drive is treated like an address with no unit.
const qxdrvsim::Unit* presentUnit(qxdrvsim::State& state, uint8_t adapter, uint8_t channel, uint8_t target)
{
    const qxdrvsim::Unit* u = qxdrvsim::findUnit(state, adapter, channel, target);
    return u != nullptr && u->present ? u : nullptr;
}

// A text of the bus into a fixed field: as much as fits, the rest zero, no
// terminator when it fills the field.
void copyText(char* field, size_t width, const std::string& text)
{
    // A 12-character revision put into the 10-byte szFWRev leaves ten characters and no NUL, so
    // readers must bound the text by the field size.
    memset(field, 0, width);
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): a fixed-width field, as said above
    memcpy(field, text.data(), text.size() < width ? text.size() : width);
}

// Trace lines that name a target share this text, so a change here alters what readers of the
// trace must match.
std::string address(unsigned adapter, unsigned channel, unsigned target)
{
    return "adapter=" + std::to_string(adapter) + " channel=" + std::to_string(channel) +
           " target=" + std::to_string(target);
}

void sleepMs(uint32_t ms)
{
    // tv_nsec must stay below one second, hence the split: 1500 ms becomes 1 s and 500000000 ns.
    struct timespec left = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // A signal ends nanosleep early and leaves the remaining time in left, so the loop sleeps only
    // the rest. Any other error ends the wait.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}   // namespace

extern "C" {

QX_EXPORT uint32_t ScsiMapAdapter(uint8_t type, uint8_t number, uint32_t* pidAdapter, int flags)
{
    if (pidAdapter == nullptr || flags != 1)
        return SCSI_ERR_INVALID;
    qxdrvsim::State state;
    uint32_t rc = current(state, "map");
    if (rc != 0)
        return rc;
    // The id handed out is the position in state.adapters, which the other calls use as their
    // adapter argument. With duplicates the first match wins; without a match the caller's
    // variable is left alone.
    for (size_t i = 0; i < state.adapters.size(); ++i) {
        if (state.adapters[i].type == type && state.adapters[i].number == number) {
            *pidAdapter = static_cast<uint32_t>(i);
            return 0;
        }
    }
    return SCSI_ERR_NO_ADAPTER;
}

QX_EXPORT uint32_t ScsiExerciseTargets(uint8_t idAdapter, uint8_t channel, uint8_t target, uint32_t passes)
{
    if (idAdapter == 0 && channel == 0 && target == 0 && passes == 0) {
        int err = qxdrvsim::update([](qxdrvsim::State& s) {
            ++s.stopCount;
            return true;
        });
        if (err != 0)
            return SCSI_ERR_IO;
        qxdrvsim::trace("exercise-stop");
        return 0;
    }
    qxdrvsim::State state;
    uint32_t rc = current(state, "exercise");
    if (rc != 0)
        return rc;
    if (idAdapter >= state.adapters.size())
        return SCSI_ERR_NO_ADAPTER;
    if (target != 255 && presentUnit(state, idAdapter, channel, target) == nullptr)
        return SCSI_ERR_NO_UNIT;
    const uint32_t stops = state.stopCount;
    const std::string where = address(idAdapter, channel, target);
    qxdrvsim::trace("exercise " + where + " passes=" + std::to_string(passes));
    uint32_t done = 0;
    bool stopped = false;
    while (done < passes) {
        qxdrvsim::trace("activity " + where + " pass=" + std::to_string(done + 1) + " level=1");
        sleepMs(state.passMs);
        ++done;
        if (qxdrvsim::read(state) != 0) {
            rc = SCSI_ERR_IO;
            break;
        }
        if (state.stopCount != stops) {
            stopped = true;
            break;
        }
    }
    qxdrvsim::trace("exercise-end " + where + " done=" + std::to_string(done) + " stopped=" + (stopped ? "1" : "0") +
                    " level=0");
    return rc;
}

QX_EXPORT uint32_t ScsiCloseAdapter(uint32_t index)
{
    qxdrvsim::State state;
    uint32_t rc = current(state, "close");
    if (rc != 0)
        return rc;
    // There is no handle to release; closing only checks the index and leaves a trace line.
    if (index >= state.adapters.size())
        return SCSI_ERR_NO_ADAPTER;
    qxdrvsim::trace("close adapter=" + std::to_string(index));
    return 0;
}

QX_EXPORT uint32_t ScsiFWDownload(uint8_t idAdapter, uint8_t channel, uint8_t target, const void* image, uint32_t count,
                                  int flags)
{
    if (flags != 0 || (image == nullptr && count != 0))
        return SCSI_ERR_INVALID;
    qxdrvsim::State state;
    uint32_t rc = current(state, "firmware");
    if (rc != 0)
        return rc;
    const qxdrvsim::Unit* u = presentUnit(state, idAdapter, channel, target);
    if (u == nullptr)
        return SCSI_ERR_NO_UNIT;
    if ((u->deviceType & 0x1F) != 0)
        return SCSI_ERR_NOT_DISK;
    const uint8_t* bytes = static_cast<const uint8_t*>(image);
    if (qxdrvsim::storeImage(idAdapter, channel, target, bytes, count) != 0)
        return SCSI_ERR_IO;
    // An image that opens with "REV=" carries the revision the drive runs
    // after it: the text up to the first blank, line feed or NUL.
    std::string revision;
    if (count >= 4 && memcmp(bytes, "REV=", 4) == 0) {
        for (uint32_t i = 4; i < count && revision.size() < sizeof(DiskDetailsType::szFWRev); ++i) {
            char c = static_cast<char>(bytes[i]);
            if (c == '\0' || c == ' ' || c == '\n')
                break;
            revision += c;
        }
    }
    int err = qxdrvsim::update([&](qxdrvsim::State& s) {
        qxdrvsim::Unit* unit = qxdrvsim::findUnit(s, idAdapter, channel, target);
        if (unit == nullptr)
            return false;
        unit->imageBytes = count;
        if (!revision.empty())
            unit->fwRev = revision;
        return true;
    });
    if (err != 0)
        return SCSI_ERR_IO;
    static const char hex[] = "0123456789abcdef";
    std::string head;
    for (uint32_t i = 0; i < count && i < 16; ++i) {
        head += hex[bytes[i] >> 4];
        head += hex[bytes[i] & 15];
    }
    qxdrvsim::trace("firmware " + address(idAdapter, channel, target) + " bytes=" + std::to_string(count) +
                    " head=" + (head.empty() ? "-" : head));
    return 0;
}

QX_EXPORT uint32_t ScsiGetRaidLevel(uint8_t adapter, uint8_t channel, uint8_t target, ScsiIndex* plevel)
{
    if (plevel == nullptr)
        return SCSI_ERR_INVALID;
    qxdrvsim::State state;
    uint32_t rc = current(state, "raid");
    if (rc != 0)
        return rc;
    const qxdrvsim::Unit* u = presentUnit(state, adapter, channel, target);
    if (u == nullptr)
        return SCSI_ERR_NO_UNIT;
    *plevel = u->raid;
    return 0;
}

// With no error code to return, a failed read, a switched-on failure and a missing unit all give
// 0, the same as a drive without letters.
QX_EXPORT uint32_t ScsiGetDrivesMask(uint8_t adapter, uint8_t channel, uint8_t target)
{
    qxdrvsim::State state;
    if (current(state, "mask") != 0)
        return 0;
    const qxdrvsim::Unit* u = presentUnit(state, adapter, channel, target);
    return u == nullptr ? 0 : u->letters;
}

QX_EXPORT uint32_t ScsiCountAllUnits(ScsiIndex* pnAdapters, ScsiIndex* pnUnits)
{
    qxdrvsim::State state;
    uint32_t rc = current(state, "count");
    if (rc != 0)
        return rc;
    if (pnAdapters != nullptr)
        *pnAdapters = static_cast<ScsiIndex>(state.adapters.size());
    if (pnUnits != nullptr) {
        ScsiIndex n = 0;
        for (const qxdrvsim::Unit& u : state.units)
            n += u.present ? 1 : 0;
        // A bus that claims more units than any address can name, for the
        // callers' allocation failures.
        if (qxdrvsim::failing(state, "count-huge"))
            n = 0xFFFFFFFFu;
        // A unit pulled right after the count: the list then holds one less.
        else if (qxdrvsim::failing(state, "count-stale"))
            ++n;
        *pnUnits = n;
    }
    return 0;
}

QX_EXPORT uint32_t ScsiGetAllDrives(DriveInfoType* pDrives, ScsiIndex count)
{
    if (pDrives == nullptr && count != 0)
        return SCSI_ERR_INVALID;
    qxdrvsim::State state;
    uint32_t rc = current(state, "drives");
    if (rc != 0)
        return rc;
    ScsiIndex filled = 0;
    for (const qxdrvsim::Unit& u : state.units) {
        // The bus may have grown since the caller counted, so count bounds the writes. If it has
        // shrunk, the records left over are not touched, and the call does not report how many it
        // filled.
        if (filled >= count)
            break;
        if (!u.present)
            continue;
        // The index advances only for present units, so the records are packed without gaps.
        DriveInfoType& d = pDrives[filled++];
        memset(&d, 0, sizeof d);
        d.addr.idAdapter = static_cast<uint8_t>(u.adapter);
        d.addr.idChannel = static_cast<uint8_t>(u.channel);
        d.addr.idTarget = static_cast<uint8_t>(u.target);
        d.disk.deviceType = static_cast<uint8_t>(u.deviceType);
        d.disk.idVendor = u.vendor;
        copyText(d.disk.szFWRev, sizeof d.disk.szFWRev, u.fwRev);
        copyText(d.disk.szSerialNum, sizeof d.disk.szSerialNum, u.serial);
        copyText(d.disk.szProductID, sizeof d.disk.szProductID, u.product);
        copyText(d.disk.szDateCode, sizeof d.disk.szDateCode, u.dateCode);
        d.disk.sDriveInMB = u.sizeMB;
        d.disk.maskVolumes = u.volumes;
        d.disk.iRaidLevel = u.raid;
        d.disk.iRaidState = u.raidState;
    }
    return 0;
}

QX_EXPORT uint32_t ScsiGetAdapterDetails(uint32_t index, HBADescType* pDesc)
{
    if (pDesc == nullptr)
        return SCSI_ERR_INVALID;
    qxdrvsim::State state;
    uint32_t rc = current(state, "details");
    if (rc != 0)
        return rc;
    if (index >= state.adapters.size())
        return SCSI_ERR_NO_ADAPTER;
    const qxdrvsim::Adapter& a = state.adapters[index];
    // sDramInMB is not set below and so reads 0.
    memset(pDesc, 0, sizeof *pDesc);
    pDesc->idAdapter = index;
    pDesc->idClass = a.cls;
    pDesc->idInitiator = 7;
    pDesc->nChannels = a.channels;
    copyText(pDesc->szName, sizeof pDesc->szName, a.name);
    copyText(pDesc->szBrand, sizeof pDesc->szBrand, a.brand);
    copyText(pDesc->szDriverVersion, sizeof pDesc->szDriverVersion, a.driver);
    copyText(pDesc->szBIOSVersion, sizeof pDesc->szBIOSVersion, a.bios);
    return 0;
}

QX_EXPORT uint32_t ScsiReadLogPage32h(uint8_t adapter, uint8_t channel, uint8_t target, void* buffer, uint32_t count)
{
    if (buffer == nullptr && count != 0)
        return SCSI_ERR_INVALID;
    qxdrvsim::State state;
    uint32_t rc = current(state, "readlog");
    if (rc != 0)
        return rc;
    const qxdrvsim::Unit* u = presentUnit(state, adapter, channel, target);
    if (u == nullptr)
        return SCSI_ERR_NO_UNIT;
    if (count != 0) {
        memset(buffer, 0, count);
        memcpy(buffer, u->logPage.data(), u->logPage.size() < count ? u->logPage.size() : count);
    }
    return 0;
}

QX_EXPORT uint32_t ScsiWriteLogPage32h(uint8_t adapter, uint8_t channel, uint8_t target, const void* buffer,
                                       uint32_t count)
{
    // A log page holds at most 64 KiB.
    if ((buffer == nullptr && count != 0) || count > 0xFFFF)
        return SCSI_ERR_INVALID;
    qxdrvsim::State state;
    uint32_t rc = current(state, "writelog");
    if (rc != 0)
        return rc;
    // Carries the callback's finding out, since the result of update tells only whether the state
    // could be loaded and stored.
    bool found = false;
    std::string page;
    // With count 0 the page stays empty, so such a write clears the stored log page.
    if (count != 0)
        page.assign(static_cast<const char*>(buffer), count);
    int err = qxdrvsim::update([&](qxdrvsim::State& s) {
        qxdrvsim::Unit* unit = qxdrvsim::findUnit(s, adapter, channel, target);
        // Presence is tested under the lock, so a drive pulled since the read above is caught.
        if (unit == nullptr || !unit->present)
            return false;
        found = true;
        unit->logPage = page;
        return true;
    });
    if (err != 0)
        return SCSI_ERR_IO;
    return found ? 0 : SCSI_ERR_NO_UNIT;
}

QX_EXPORT uint32_t ScsiDriveReadiness(uint8_t idAdapter, uint8_t channel, uint8_t target, ScsiIndex* plevel)
{
    if (plevel == nullptr)
        return SCSI_ERR_INVALID;
    qxdrvsim::State state;
    uint32_t rc = current(state, "readiness");
    if (rc != 0)
        return rc;
    const qxdrvsim::Unit* u = presentUnit(state, idAdapter, channel, target);
    if (u == nullptr)
        return SCSI_ERR_NO_UNIT;
    *plevel = u->readiness;
    return 0;
}

QX_EXPORT uint32_t ScsiIssueDeviceCmd(uint8_t adapter, uint8_t channel, uint8_t target, const uint8_t* cdb,
                                      uint32_t cbCdb, void* buffer, uint32_t cbBuffer)
{
    if (cdb == nullptr || cbCdb < 6 || (buffer == nullptr && cbBuffer != 0))
        return SCSI_ERR_INVALID;
    qxdrvsim::State state;
    if (qxdrvsim::read(state) != 0)
        return SCSI_ERR_IO;
    const qxdrvsim::Unit* u = presentUnit(state, adapter, channel, target);
    if (u == nullptr)
        return SCSI_ERR_NO_UNIT;
    const bool enclosure = (u->deviceType & 0x1F) == 3;
    std::string data;
    uint32_t allocation = 0;
    switch (cdb[0]) {
    case 0x00:   // TEST UNIT READY
        return qxdrvsim::failing(state, "tur") ? SCSI_ERR_SIMULATED : 0;
    case 0x12: {   // INQUIRY
        if (qxdrvsim::failing(state, "inquiry"))
            return SCSI_ERR_SIMULATED;
        allocation = cdb[4];
        data.assign(96, '\0');
        data[0] = static_cast<char>(u->deviceType & 0x1F);
        data[4] = 91;
        auto field = [&data](size_t at, size_t width, const std::string& text) {
            for (size_t i = 0; i < width; ++i)
                data[at + i] = i < text.size() ? text[i] : ' ';
        };
        field(8, 8, "QX");
        field(16, 16, u->product);
        field(32, 4, u->fwRev);
        if (enclosure) {
            field(44, 6, "SAF-TE");
            field(50, 4, "0100");
        }
        break;
    }
    case 0x3C: {   // READ BUFFER
        if (!enclosure || cbCdb < 10 || (cdb[1] & 0x1F) != 0x01)
            return SCSI_ERR_INVALID;
        if (qxdrvsim::failing(state, "readbuf"))
            return SCSI_ERR_SIMULATED;
        allocation = static_cast<uint32_t>(cdb[7]) << 8 | cdb[8];
        const size_t nSlots = u->slots.size();
        if (cdb[2] == 0) {
            data.assign(64, '\0');
            data[0] = static_cast<char>(u->fans);
            data[1] = static_cast<char>(u->supplies);
            data[2] = static_cast<char>(nSlots > 255 ? 255 : nSlots);
        } else if (cdb[2] == 1) {
            data.assign(u->fans + u->supplies, '\0');
            for (const qxdrvsim::Slot& slot : u->slots)
                data += static_cast<char>(slot.target);
            data.append(8, '\0');
        } else if (cdb[2] == 4) {
            for (const qxdrvsim::Slot& slot : u->slots) {
                data += static_cast<char>(slot.status);
                data += static_cast<char>(slot.reserved1);
                data += static_cast<char>(slot.reserved2);
                data += static_cast<char>(qxdrvsim::slotInserted(state, *u, slot) ? 1 : 0);
            }
        } else {
            return SCSI_ERR_INVALID;
        }
        qxdrvsim::trace("read-buffer " + address(adapter, channel, target) + " id=" + std::to_string(cdb[2]) +
                        " length=" + std::to_string(allocation));
        break;
    }
    default:
        return SCSI_ERR_INVALID;
    }
    uint32_t n = static_cast<uint32_t>(data.size());
    if (n > allocation)
        n = allocation;
    if (n > cbBuffer)
        n = cbBuffer;
    if (n != 0)
        memcpy(buffer, data.data(), n);
    return 0;
}

QX_EXPORT uint32_t ScsiSendDeviceData(uint8_t adapter, uint8_t channel, uint8_t target, const uint8_t* cdb,
                                      uint32_t cbCdb, const void* buffer, uint32_t cbBuffer)
{
    if (cdb == nullptr || cbCdb < 10 || (buffer == nullptr && cbBuffer != 0))
        return SCSI_ERR_INVALID;
    if (cdb[0] != 0x3B || (cdb[1] & 0x1F) != 0x01)
        return SCSI_ERR_INVALID;
    uint32_t length = static_cast<uint32_t>(cdb[7]) << 8 | cdb[8];
    if (length > cbBuffer)
        length = cbBuffer;
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    // The length test comes first, because bytes may be null when length is 0.
    if (length < 1 || bytes[0] != 0x10)
        return SCSI_ERR_INVALID;
    qxdrvsim::State state;
    uint32_t rc = current(state, "writebuf");
    if (rc != 0)
        return rc;
    bool found = false;
    int err = qxdrvsim::update([&](qxdrvsim::State& s) {
        qxdrvsim::Unit* unit = qxdrvsim::findUnit(s, adapter, channel, target);
        // A missing unit, a pulled one and one that is no enclosure processor all end as
        // SCSI_ERR_NO_UNIT.
        if (unit == nullptr || !unit->present || (unit->deviceType & 0x1F) != 3)
            return false;
        found = true;
        // A slot is written only if its whole triple arrived. Slot i uses bytes 1 + 3i to 3 + 3i,
        // so length 7 updates slots 0 and 1, while length 6 updates slot 0 alone.
        for (size_t i = 0; i < unit->slots.size() && 1 + 3 * i + 2 < length; ++i) {
            unit->slots[i].status = bytes[1 + 3 * i];
            unit->slots[i].reserved1 = bytes[2 + 3 * i];
            unit->slots[i].reserved2 = bytes[3 + 3 * i];
        }
        return true;
    });
    if (err != 0)
        return SCSI_ERR_IO;
    if (!found)
        return SCSI_ERR_NO_UNIT;
    std::string hex;
    static const char digits[] = "0123456789abcdef";
    // The dump stops after 64 bytes, action byte included; length= in the same line still gives
    // the full size.
    for (uint32_t i = 0; i < length && i < 64; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    qxdrvsim::trace("write-buffer " + address(adapter, channel, target) + " length=" + std::to_string(length) +
                    " data=" + hex);
    return 0;
}

}   // extern "C"
