// The IPMI controller library libqxipmapi.so.1: controller objects that
// send IPMI requests to the management controllers of the machine. Callers
// either link it or load it with dlopen and look up the C entry points by
// name (the typedefs below are their types).
//
// The classes have no out-of-line members, so a program that only loads
// the library at run time still has their type information and can catch
// what the library throws.
#ifndef QX_QXIPMAPI_H
#define QX_QXIPMAPI_H

#include "qxipmfru.h"

#include <cstdint>

// IPMI Get Device ID response as the library delivers it. bVersion is the
// library's structure version: the fields after it are valid when it is 9
// or more; from 10 on the longer layout applies.
struct Glob09SGetDeviceId {
    uint8_t completionCode;
    uint8_t deviceType;
    uint8_t deviceRevision;
    uint8_t firmwareRev1;
    uint8_t firmwareRev2;
    uint8_t sensorSpecRev;
    uint8_t ipmDeviceSupport;
};

struct Glob10SGetDeviceId {
    uint8_t completionCode;
    uint8_t deviceType;
    uint8_t deviceRevision;
    uint8_t firmwareRev1;
    uint8_t firmwareRev2;
    uint8_t ipmiVersion;
    uint8_t ipmDeviceSupport;
    uint8_t manufacturerIdLo;
    uint8_t manufacturerIdMid;
    uint8_t manufacturerIdHi;
    uint8_t productIdLo;
    uint8_t productIdHi;
};

struct GlobGetDeviceIdResponse {
    uint8_t bVersion;
    union {
        Glob09SGetDeviceId v09;
        Glob10SGetDeviceId v10;
    };
};
static_assert(sizeof(GlobGetDeviceIdResponse) == 13, "the response is 13 bytes");

// Structure version of the responses this library fills.
const uint8_t kIpmStructVersion = 10;

// What the library throws, always as a pointer; the catcher owns the object
// and deletes it.
class CIPMExceptionExport {
public:
    virtual ~CIPMExceptionExport() {}
    virtual unsigned GetErrorCode() const = 0;
    virtual const char* GetErrorMessage() const = 0;
};

// Error codes of CIPMExceptionExport.
enum IpmErrorCode : unsigned {
    IPM_ERR_NO_RESPONSE = 0xC3,   // nothing answers at the address
    IPM_ERR_SIMULATED = 0xFF00,   // the controller was told to fail
    IPM_ERR_STATE = 0xFF01,       // the library cannot read its own state
};

// One controller object: requests go to the address last set.
class CIPMControllerExport {
public:
    virtual ~CIPMControllerExport() {}
    // The IPMB address (one byte) that the following requests go to.
    virtual void SetIPMBAddress(uint8_t address) = 0;
    virtual uint8_t GetIPMBAddress() const = 0;
    // IPMI Get Device ID; throws a CIPMExceptionExport* on failure.
    virtual void GetDeviceId(GlobGetDeviceIdResponse* response) = 0;
    // Further operations are appended below these, never inserted.

    // IPMI Get FRU Inventory Area Info and Read FRU Inventory Data of the
    // controller's FRU device (qxipmfru.h); throw a CIPMExceptionExport* on failure.
    virtual FruGetFruInventoryInfoResponse GetFruInventoryAreaInfo(FruGetFruInventoryInfoRequest request) = 0;
    virtual FruReadFruInventoryDataResponse ReadFruInventoryData(FruReadFruInventoryDataRequest request) = 0;
};

extern "C" {
// Registration of the caller, before the first controller is created, and
// its end. Return 0.
int RegisterWithAPI(void);
int UnRegisterWithAPI(void);
// A controller object for the address, or null (the three other arguments
// are reserved and pass 0). Only a registered caller gets one.
CIPMControllerExport* CreateIPMController(uint8_t address, int reserved1, int reserved2, int reserved3);
// Releases a controller object; null is ignored.
void DestroyIPMController(CIPMControllerExport* controller);
// The base controller that controller objects talk through, with the
// retry settings of the caller; 0 on failure.
unsigned long CreateIPMBaseController(int retries, int timeoutMs, int delayMs, int busRetries, int busDelayMs);
void DestroyIPMBaseController(unsigned long handle);
}

typedef int (*RegisterWithAPI_t)(void);
typedef int (*UnRegisterWithAPI_t)(void);
typedef CIPMControllerExport* (*CreateIPMController_t)(uint8_t, int, int, int);
typedef void (*DestroyIPMController_t)(CIPMControllerExport*);

#endif
