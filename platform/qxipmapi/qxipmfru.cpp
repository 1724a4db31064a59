#include "qxipmfru.h"

#include "qxipmapi.h"
#include "qxpaths.h"
#include "rootpath.h"
#include "safefile.h"
#include "simstate.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

const char* const BOARD_FIELDS[] = {"manufacturer", "product", "serial", "part", "fileid"};
const char* const RECORD_SUBTYPES[] = {"sys-url", "sys-name", "sys-ip", "comp-url", "comp-name", "comp-ip", "sys-id"};

// Returns the byte that brings the sum to zero modulo 256. Bytes adding up to 0x1FF give 0x01,
// since 0x1FF + 0x01 = 0x200.
uint8_t zeroSum(const uint8_t* bytes, size_t n)
{
    unsigned sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += bytes[i];
    return static_cast<uint8_t>(-sum);
}

bool fail(std::string* error, const std::string& what)
{
    *error = what;
    return false;
}

}   // namespace

namespace qxipmfru {

std::string imageFile(uint8_t address)
{
    char name[32];
    snprintf(name, sizeof name, "/fru-%02x.bin", address);
    return qxPath(kPlatformDir) + name;
}

std::string stateFile()
{
    return qxPath(kPlatformDir) + "/fru.state";
}

int load(State& state)
{
    state = State();
    return qxsimstate::readKeyedState(stateFile(), [&state](const std::string& key, std::istream& in) {
        if (key == "base") {
            std::string what;
            in >> what;
            state.failBase = what == "fail";
        } else if (key == "throw") {
            in >> state.throwFrom >> state.throwCount;
        } else if (key == "served") {
            in >> state.served;
        }
    });
}

int store(const State& state)
{
    char text[128];
    snprintf(text, sizeof text, "base %s\nthrow %u %u\nserved %u\n", state.failBase ? "fail" : "ok", state.throwFrom,
             state.throwCount, state.served);
    return safeRewrite(stateFile(), text);
}

// Counts a request and tells whether it must fail. While throwFrom is 0 nothing is counted or
// written. With throwFrom 3 and throwCount 2, requests 3 and 4 fail and request 5 passes, because
// 5 - 3 is no longer below 2.
bool countRequest()
{
    State state;
    if (load(state) != 0 || state.throwFrom == 0)
        return false;
    ++state.served;
    store(state);
    // The first test keeps the unsigned subtraction from wrapping, and subtracting avoids a sum of
    // throwFrom and throwCount that could overflow.
    return state.served >= state.throwFrom && state.served - state.throwFrom < state.throwCount;
}

namespace {

// A failed read of the image counts as silence on the bus, so an address without an image file
// looks like one where nothing answers.
unsigned readImage(uint8_t address, std::string* image)
{
    if (readWholeFile(imageFile(address), *image) != 0)
        return IPM_ERR_NO_RESPONSE;
    return 0;
}

}   // namespace

unsigned areaInfo(uint8_t address, const FruGetFruInventoryInfoRequest& request,
                  FruGetFruInventoryInfoResponse* response)
{
    if (countRequest())
        return IPM_ERR_SIMULATED;
    std::string image;
    if (unsigned err = readImage(address, &image))
        return err;
    memset(response, 0, sizeof *response);
    response->bVersion = request.bVersion;
    // The size field has 16 bits, so a larger file is reported as 65535 bytes.
    response->fruInventoryAreaSize = static_cast<uint16_t>(image.size() > 0xFFFF ? 0xFFFF : image.size());
    response->fruAccessSize = 0;   // byte access
    return 0;
}

unsigned readData(uint8_t address, const FruReadFruInventoryDataRequest& request,
                  FruReadFruInventoryDataResponse* response)
{
    if (countRequest())
        return IPM_ERR_SIMULATED;
    std::string image;
    if (unsigned err = readImage(address, &image))
        return err;
    // Version 9 requests use the v09 layout; every other version is read as v10.
    unsigned offset = request.bVersion == 9 ? request.v09.fruInventoryOffset : request.v10.fruInventoryOffset;
    unsigned count = request.bVersion == 9 ? request.v09.readRequestCount : request.v10.readRequestCount;
    memset(response, 0, sizeof *response);
    response->bVersion = request.bVersion;
    // An offset equal to the size is already out of range. The call still returns 0, so the caller
    // sees this in the completion code and not as an exception. Leaving here also keeps the
    // subtraction below from wrapping.
    if (offset >= image.size()) {
        response->completionCode = 0xC9;   // parameter out of range
        response->bResponseLength = 4;
        return 0;
    }
    // A read near the end comes back short: offset 60 of a 64-byte image yields at most 4 bytes.
    // Callers must go by readActualCount, not by the count they asked for.
    size_t n = std::min<size_t>({size_t(count), image.size() - offset, sizeof response->inventoryData});
    memcpy(response->inventoryData, image.data() + offset, n);
    response->readActualCount = static_cast<uint8_t>(n);
    response->bResponseLength = static_cast<uint8_t>(4 + n);
    return 0;
}

// Turns lines of the form "board name text" or "record name text" into a FRU image. A repeated
// board field replaces the earlier text, while records add up in order. A bad line returns false
// with its number in error before image is touched; the final length check fails only after image
// has been filled.
bool buildImage(const std::string& description, std::vector<uint8_t>* image, std::string* error)
{
    std::string board[5];
    bool haveBoard = false;
    std::vector<std::vector<uint8_t>> records;   // subtype byte and data
    std::istringstream in(description);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        size_t hash = line.find('#');
        // A hash starts a comment anywhere in the line, so a value cannot contain one.
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::string kind, name;
        if (!(words >> kind))
            continue;
        std::string where = "line " + std::to_string(number) + ": ";
        if (!(words >> name))
            return fail(error, where + "a name must follow " + kind);
        std::string text;
        // The value is the rest of the line, so inner spaces survive; it is empty when nothing
        // follows the name.
        std::getline(words >> std::ws, text);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
            text.pop_back();
        if (kind == "board") {
            int field = -1;
            for (int i = 0; i < 5; ++i)
                field = name == BOARD_FIELDS[i] ? i : field;
            if (field < 0)
                return fail(error, where + "no board field " + name);
            // The length shares a byte with the type bits 0xC0, which leaves six bits for it,
            // hence 63.
            if (text.size() > 63)
                return fail(error, where + "a board field holds at most 63 bytes");
            board[field] = text;
            haveBoard = true;
        } else if (kind == "record") {
            int subtype = 0;
            for (int i = 0; i < 7; ++i)
                subtype = name == RECORD_SUBTYPES[i] ? i + 1 : subtype;
            if (subtype == 0)
                return fail(error, where + "no record " + name);
            std::vector<uint8_t> r = {static_cast<uint8_t>(subtype)};
            if (subtype == 7) {
                char* end = nullptr;
                // Base 0 accepts decimal, 0x for hexadecimal and a leading 0 for octal. The number
                // is stored low byte first: 0x1234 becomes 34 12.
                unsigned long id = strtoul(text.c_str(), &end, 0);
                if (text.empty() || *end != '\0' || id > 0xFFFF)
                    return fail(error, where + "sys-id is a number 0..65535");
                r.push_back(static_cast<uint8_t>(id & 0xFF));
                r.push_back(static_cast<uint8_t>(id >> 8));
            } else {
                r.insert(r.end(), text.begin(), text.end());
            }
            // The record header holds the length in one byte, and that length includes the subtype
            // byte.
            if (r.size() > 255)
                return fail(error, where + "a record holds at most 254 bytes");
            records.push_back(r);
        } else {
            return fail(error, where + "board or record, not " + kind);
        }
    }

    // The header is 8 bytes, and its area offsets count in units of 8 bytes. Its own checksum is
    // set at the very end, after the offsets it covers.
    image->assign(8, 0);
    (*image)[0] = 0x01;   // format version
    if (haveBoard) {
        std::vector<uint8_t> area = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00};   // version, length, language, date
        for (const std::string& field : board) {
            area.push_back(static_cast<uint8_t>(0xC0 | field.size()));   // 8-bit ASCII
            area.insert(area.end(), field.begin(), field.end());
        }
        area.push_back(0xC1);   // no more fields
        // Pads so that the area with its checksum fills whole 8-byte units. Five empty fields give
        // 12 bytes, padded to 15, and the checksum makes 16, so the length byte is 2. That byte
        // must be set before the checksum, which covers it.
        while ((area.size() + 1) % 8 != 0)
            area.push_back(0x00);
        area[1] = static_cast<uint8_t>((area.size() + 1) / 8);
        area.push_back(zeroSum(area.data(), area.size()));
        (*image)[3] = static_cast<uint8_t>(image->size() / 8);
        image->insert(image->end(), area.begin(), area.end());
    }
    // The image is a multiple of 8 bytes long here, so the offset is exact: 1 without a board
    // area, 3 after one of 16 bytes.
    if (!records.empty()) {
        (*image)[5] = static_cast<uint8_t>(image->size() / 8);
        for (size_t i = 0; i < records.size(); ++i) {
            const std::vector<uint8_t>& data = records[i];
            // Bit 0x80 marks the last record, where a reader stops. The data checksum goes in
            // first because the header checksum covers it.
            uint8_t header[5] = {0x03, static_cast<uint8_t>(0x02 | (i + 1 == records.size() ? 0x80 : 0)),
                                 static_cast<uint8_t>(data.size()), zeroSum(data.data(), data.size()), 0};
            header[4] = zeroSum(header, 4);
            image->insert(image->end(), header, header + 5);
            image->insert(image->end(), data.begin(), data.end());
        }
    }
    // The division drops the remainder, so 2055 bytes pass and 2056 are refused.
    if (image->size() / 8 > 255 + 1)
        return fail(error, "the FRU image is too long");
    (*image)[7] = zeroSum(image->data(), 7);
    return true;
}

}   // namespace qxipmfru
