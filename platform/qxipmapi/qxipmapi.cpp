// The simulated IPMI controllers: what each one answers comes from the
// platform state (qxipmsim.h), read at every request so that a change made
// by qxplatform is seen by a running program.
#include "qxipmapi.h"
#include "qxipmsim.h"

#include "log.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Creation only asks whether this is above zero, so after two registrations one ending still
// leaves controllers available.
int registered = 0;   // RegisterWithAPI calls not yet ended

// Keeps its own copy of the text, so the pointer from GetErrorMessage stays valid until the
// catcher deletes the object.
class SimException : public CIPMExceptionExport {
public:
    SimException(unsigned code, std::string text) : code(code), text(std::move(text)) {}
    unsigned GetErrorCode() const override { return code; }
    const char* GetErrorMessage() const override { return text.c_str(); }

private:
    unsigned code;
    std::string text;
};

// The format must take exactly one unsigned value, the address; longer text is cut at 127
// characters. The cast makes the thrown type the public base pointer, the one callers can name, as
// SimException is local to this file.
[[noreturn]] void raise(unsigned code, const char* format, unsigned address)
{
    char text[128];
    snprintf(text, sizeof text, format, address);
    throw static_cast<CIPMExceptionExport*>(new SimException(code, text));
}

// Holds nothing but an address. Each request looks that address up anew, so SetIPMBAddress
// redirects the next request without a new object.
class SimController : public CIPMControllerExport {
public:
    explicit SimController(uint8_t address) : address(address) {}

    void SetIPMBAddress(uint8_t a) override { address = a; }
    uint8_t GetIPMBAddress() const override { return address; }

    void GetDeviceId(GlobGetDeviceIdResponse* response) override
    {
        qxipmsim::State state;
        if (qxipmsim::load(state) != 0)
            raise(IPM_ERR_STATE, "cannot read the controller state (address 0x%02X)", address);
        auto found = state.controllers.find(address);
        if (found == state.controllers.end())
            raise(IPM_ERR_NO_RESPONSE, "no response from the controller at 0x%02X", address);
        if (found->second.throws)
            raise(IPM_ERR_SIMULATED, "simulated failure of the controller at 0x%02X", address);
        // Tested after the failure checks, so a call with a null response still throws when the
        // controller is absent or set to fail.
        if (response == nullptr)
            return;
        memset(response, 0, sizeof *response);
        response->bVersion = found->second.structVersion;
        static_assert(sizeof response->v10 == sizeof found->second.answer, "answer bytes");
        // The bytes are laid down from the completion code on, whatever the version. v09 shares
        // this storage, so a controller with structure version 9 is read through the shorter
        // layout.
        memcpy(&response->v10, found->second.answer, sizeof found->second.answer);
    }

    FruGetFruInventoryInfoResponse GetFruInventoryAreaInfo(FruGetFruInventoryInfoRequest request) override
    {
        FruGetFruInventoryInfoResponse response;
        // The FRU functions return 0 on success; other values become the code of the exception.
        if (unsigned err = qxipmfru::areaInfo(address, request, &response))
            raise(err, "no FRU inventory answer from the controller at 0x%02X", address);
        return response;
    }

    FruReadFruInventoryDataResponse ReadFruInventoryData(FruReadFruInventoryDataRequest request) override
    {
        FruReadFruInventoryDataResponse response;
        if (unsigned err = qxipmfru::readData(address, request, &response))
            raise(err, "no FRU data from the controller at 0x%02X", address);
        return response;
    }

private:
    uint8_t address;
};

}   // namespace

extern "C" {

int RegisterWithAPI(void)
{
    ++registered;
    return 0;
}

int UnRegisterWithAPI(void)
{
    // Stopping at zero keeps a surplus call from cancelling a later registration.
    if (registered > 0)
        --registered;
    return 0;
}

// Failures here give null, not an exception. The address is not looked up, so an object is created
// even where no controller answers; its first GetDeviceId then throws IPM_ERR_NO_RESPONSE.
CIPMControllerExport* CreateIPMController(uint8_t address, int, int, int)
{
    if (registered <= 0) {
        log(LOG_WARNING, "IPMI library: controller 0x%02X requested before RegisterWithAPI", address);
        return nullptr;
    }
    qxipmsim::State state;
    int err = qxipmsim::load(state);
    if (err != 0) {
        log(LOG_WARNING, "IPMI library: cannot read %s (errno=%d)", qxipmsim::stateFile().c_str(), err);
        return nullptr;
    }
    if (state.failCreate)
        return nullptr;
    return new SimController(address);
}

void DestroyIPMController(CIPMControllerExport* controller)
{
    delete controller;
}

}   // extern "C"
