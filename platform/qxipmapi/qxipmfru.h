// FRU inventory requests of the IPMI library, and the simulated
// controllers' FRU data: an image in the IPMI platform management FRU
// format (common header, board info area, multi-record area), kept as a
// file of the platform state per controller address and written by
// qxplatform fru from a readable description.
#ifndef QX_QXIPMFRU_H
#define QX_QXIPMFRU_H

#include <cstdint>
#include <string>
#include <vector>

// Request and response records of the FRU commands. bVersion is the
// library's structure version (9: Ver09 layout; anything else: Ver10);
// multi-byte fields are little-endian.
#pragma pack(push, 1)
struct FruGetFruInventoryInfoRequest {
    uint8_t bVersion;
    uint8_t bRequestLength;   // Ver09: 0; Ver10: 1
    uint8_t deviceId;         // Ver09: reserved
};

struct FruGetFruInventoryInfoResponse {
    uint8_t bVersion;
    uint8_t completionCode;
    uint16_t fruInventoryAreaSize;
    uint8_t fruAccessSize;
};

struct FruReadFruInventoryDataRequest {
    uint8_t bVersion;
    union {
        struct {
            uint16_t fruInventoryOffset;
            uint8_t readRequestCount;
            uint8_t reserved;
        } v09;
        struct {
            uint8_t deviceId;
            uint16_t fruInventoryOffset;
            uint8_t readRequestCount;
        } v10;
    };
};

struct FruReadFruInventoryDataResponse {
    uint8_t bVersion;
    uint8_t bResponseLength;
    uint8_t completionCode;
    uint8_t readActualCount;
    uint8_t inventoryData[30];
};
#pragma pack(pop)
static_assert(sizeof(FruGetFruInventoryInfoRequest) == 3, "3 bytes");
static_assert(sizeof(FruGetFruInventoryInfoResponse) == 5, "5 bytes");
static_assert(sizeof(FruReadFruInventoryDataRequest) == 5, "5 bytes");
static_assert(sizeof(FruReadFruInventoryDataResponse) == 34, "34 bytes");

namespace qxipmfru {

// ---- the simulated FRU devices, for the library and for qxplatform

// $QX_ROOT/var/qxserver/platform/fru-AA.bin: the FRU image of the
// controller at IPMB address AA (two hexadecimal digits).
std::string imageFile(uint8_t address);
// $QX_ROOT/var/qxserver/platform/fru.state: the failure switches.
std::string stateFile();

struct State {
    bool failBase = false;   // CreateIPMBaseController returns 0
    // FRU requests number throwFrom .. throwFrom + throwCount - 1, counted
    // from 1 since the switch was set, throw; 0 throws none.
    unsigned throwFrom = 0;
    unsigned throwCount = 0;
    unsigned served = 0;   // FRU requests counted since then
};
// A missing file is the default state. 0 or an errno.
int load(State& state);
int store(const State& state);

// Counts one FRU request: true when it is one of those that throw.
bool countRequest();

// The controller's answers from its image. 0, or the error code of the
// exception the library throws instead (IpmErrorCode).
unsigned areaInfo(uint8_t address, const FruGetFruInventoryInfoRequest& request,
                  FruGetFruInventoryInfoResponse* response);
unsigned readData(uint8_t address, const FruReadFruInventoryDataRequest& request,
                  FruReadFruInventoryDataResponse* response);

// ---- FRU images from a readable description

// One line per item, '#' starts a comment:
//   board manufacturer|product|serial|part|fileid TEXT
//   record sys-url|sys-name|sys-ip|comp-url|comp-name|comp-ip TEXT
//   record sys-id NUMBER          (0..65535, two bytes little-endian)
// Board fields are 8-bit ASCII fields of at most 63 bytes, in the board
// area's order; records become management access records (format 2) in the
// order given, the last one marked end of list. Checksums are filled in.
// False with a message for anything else.
bool buildImage(const std::string& description, std::vector<uint8_t>* image, std::string* error);

}   // namespace qxipmfru

#endif
