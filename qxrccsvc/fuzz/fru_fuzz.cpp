// Fuzz target of the FRU reader. Input: one byte of controller behaviour
// (bit 0: structure version 9, bit 1: every read claims 30 bytes), then the
// FRU image the controller serves. The reader's copy of the data is exactly
// as long as the image says, so any read past it is caught.
#include "rmcfru.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

class ImageController : public CIPMControllerExport {
public:
    ImageController(const uint8_t* bytes, size_t size, uint8_t mode) : image(bytes, bytes + size), mode(mode) {}

    void SetIPMBAddress(uint8_t) override {}
    uint8_t GetIPMBAddress() const override { return 0x28; }
    void GetDeviceId(GlobGetDeviceIdResponse* response) override
    {
        memset(response, 0, sizeof *response);
        response->bVersion = (mode & 1) != 0 ? 9 : 10;
    }
    FruGetFruInventoryInfoResponse GetFruInventoryAreaInfo(FruGetFruInventoryInfoRequest) override
    {
        FruGetFruInventoryInfoResponse r = {};
        r.fruInventoryAreaSize = static_cast<uint16_t>(image.size());
        return r;
    }
    FruReadFruInventoryDataResponse ReadFruInventoryData(FruReadFruInventoryDataRequest q) override
    {
        unsigned offset = (mode & 1) != 0 ? q.v09.fruInventoryOffset : q.v10.fruInventoryOffset;
        unsigned count = (mode & 1) != 0 ? q.v09.readRequestCount : q.v10.readRequestCount;
        FruReadFruInventoryDataResponse r = {};
        unsigned n = 0;
        while (n < count && n < sizeof r.inventoryData && offset + n < image.size()) {
            r.inventoryData[n] = image[offset + n];
            ++n;
        }
        r.readActualCount = static_cast<uint8_t>((mode & 2) != 0 ? 30 : n);
        return r;
    }

private:
    std::vector<uint8_t> image;
    uint8_t mode;
};

void terminated(const char* text)
{
    if (memchr(text, '\0', 256) == nullptr)
        __builtin_trap();
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 0xFFFF)
        return 0;
    ImageController controller(data + 1, size - 1, data[0]);
    rmcfru fru(&controller);
    if (fru.readFRUdata() != 0)
        return 0;
    terminated(fru.getBoardManufacturerName());
    terminated(fru.getBoardProductName());
    terminated(fru.getSerialNumber());
    terminated(fru.getPartNumber());
    terminated(fru.getFruFileId());
    terminated(fru.getSystemMgmtUrl());
    terminated(fru.getSystemName());
    terminated(fru.getSystemPingAddress());
    terminated(fru.getComponentUrl());
    terminated(fru.getComponentName());
    terminated(fru.getComponentPingAddress());
    fru.getSystemUniqueId();
    return 0;
}
