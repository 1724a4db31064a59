// The IPMI library loaded the way the collector loads it, by soname with
// dlopen, and its controllers set up as the demo and the tests do.
#include "qxipmapi.h"
#include "qxipmsim.h"

#include "qxtest.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Owns the dlopen handle and the four entry points looked up through it. The pointers, and the
// code behind every controller object, are valid only while this object lives, so controllers must
// be destroyed before it goes out of scope.
struct Library {
    void* handle = nullptr;
    RegisterWithAPI_t reg = nullptr;
    UnRegisterWithAPI_t unreg = nullptr;
    CreateIPMController_t create = nullptr;
    DestroyIPMController_t destroy = nullptr;

    Library()
    {
        std::string path = std::string(QX_IPMAPI_DIR) + "/libqxipmapi.so.1";
        handle = dlopen(path.c_str(), RTLD_LAZY);
        // All pointers stay null, so complete() is false and the test stops at its first assertion
        // with the text of dlerror().
        if (handle == nullptr)
            return;
        reg = reinterpret_cast<RegisterWithAPI_t>(dlsym(handle, "RegisterWithAPI"));
        unreg = reinterpret_cast<UnRegisterWithAPI_t>(dlsym(handle, "UnRegisterWithAPI"));
        create = reinterpret_cast<CreateIPMController_t>(dlsym(handle, "CreateIPMController"));
        destroy = reinterpret_cast<DestroyIPMController_t>(dlsym(handle, "DestroyIPMController"));
    }
    ~Library()
    {
        if (handle != nullptr)
            dlclose(handle);
    }
    bool complete() const { return reg && unreg && create && destroy; }
};

// Runs Get Device ID at the address; the exception's code (0 when none).
unsigned deviceId(CIPMControllerExport* c, uint8_t address, GlobGetDeviceIdResponse& r)
{
    // The fill pattern makes a field the library did not write differ from a genuine zero, such as
    // completion code 0.
    memset(&r, 0xAA, sizeof r);
    c->SetIPMBAddress(address);
    try {
        c->GetDeviceId(&r);
    } catch (CIPMExceptionExport* e) {
        // The exception arrives as a pointer and the catcher deletes it, so the code and the
        // message are read first.
        unsigned code = e->GetErrorCode();
        EXPECT_NE(std::string(e->GetErrorMessage()), "");
        delete e;
        return code;
    }
    return 0;
}

// Runs the tool as a separate process and returns its exit status. What it changes can reach the
// loaded library only through the stored state.
int tool(std::initializer_list<const char*> words)
{
    std::vector<std::string> argv = {qxtest::builtProgram("platform/qxplatform/qxplatform"), "ipmi"};
    argv.insert(argv.end(), words.begin(), words.end());
    return qxtest::runProcess(argv).status;
}

TEST(IpmLibrary, ControllersAnswerWhatTheStateSaysAndThrowOtherwise)
{
    // Declared before the library, so it is destroyed after the library is closed.
    qxtest::FixtureRoot root;
    Library lib;
    ASSERT_TRUE(lib.complete()) << dlerror();

    qxipmsim::State s;
    qxipmsim::Controller bmc;
    // Device revision 1 and version 2.15: answer bytes 2, 3 and 4 become 0x01, 0x02 and 0x15,
    // which the expectations below read back through the library.
    qxipmsim::setFirmware(bmc, 1, 2, 15);
    s.controllers[0x20] = bmc;
    qxipmsim::Controller broken;
    // The answer keeps its defaults; with this switch the request ends in an exception instead of
    // delivering it.
    broken.throws = true;
    s.controllers[0x28] = broken;
    ASSERT_EQ(qxipmsim::store(s), 0);

    // Only a registered caller gets a controller.
    EXPECT_EQ(lib.create(0x20, 0, 0, 0), nullptr);
    ASSERT_EQ(lib.reg(), 0);
    CIPMControllerExport* c = lib.create(0x20, 0, 0, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetIPMBAddress(), 0x20);

    GlobGetDeviceIdResponse r;
    ASSERT_EQ(deviceId(c, 0x20, r), 0u);
    EXPECT_EQ(r.bVersion, kIpmStructVersion);
    EXPECT_EQ(r.v10.completionCode, 0);
    EXPECT_EQ(r.v10.deviceRevision & 0x0F, 1);
    EXPECT_EQ(r.v10.firmwareRev1, 2);
    EXPECT_EQ(r.v10.firmwareRev2, 0x15);

    // The same object reaches other addresses: a silent one and a broken one.
    EXPECT_EQ(deviceId(c, 0x22, r), static_cast<unsigned>(IPM_ERR_NO_RESPONSE));
    EXPECT_EQ(deviceId(c, 0x28, r), static_cast<unsigned>(IPM_ERR_SIMULATED));
    // An exception must not spoil the object: the first address still answers after two failed
    // requests.
    EXPECT_EQ(deviceId(c, 0x20, r), 0u);
    lib.destroy(c);
    lib.destroy(nullptr);

    // The caller is registered by now, so a null result here comes from the switch and not from
    // the registration check.
    s.failCreate = true;
    ASSERT_EQ(qxipmsim::store(s), 0);
    EXPECT_EQ(lib.create(0x20, 0, 0, 0), nullptr);
    ASSERT_EQ(lib.unreg(), 0);
}

TEST(IpmLibrary, QxplatformSetsAnswersSwitchesAndRefusesBadWords)
{
    qxtest::FixtureRoot root;
    Library lib;
    ASSERT_TRUE(lib.complete()) << dlerror();
    ASSERT_EQ(tool({"firmware", "0x20", "1", "2.15"}), 0);
    // Structure version 8 and only five answer bytes, so this controller is read through the v09
    // layout below.
    ASSERT_EQ(tool({"answer", "0x24", "8", "00", "20", "01", "02", "15"}), 0);
    ASSERT_EQ(tool({"firmware", "36", "3", "7.08"}), 0);   // 0x24 keeps its structure version
    ASSERT_EQ(tool({"firmware", "0x30", "0", "1.00"}), 0);
    // Address 0x30 has valid firmware, so it answers again as soon as the switch is turned off.
    ASSERT_EQ(tool({"throw", "0x30", "on"}), 0);
    ASSERT_EQ(tool({"show"}), 0);

    ASSERT_EQ(lib.reg(), 0);
    CIPMControllerExport* c = lib.create(0x20, 0, 0, 0);
    ASSERT_NE(c, nullptr);
    GlobGetDeviceIdResponse r;
    ASSERT_EQ(deviceId(c, 0x20, r), 0u);
    EXPECT_EQ(r.v10.firmwareRev2, 0x15);
    ASSERT_EQ(deviceId(c, 0x24, r), 0u);
    EXPECT_EQ(r.bVersion, 8);
    EXPECT_EQ(r.v09.deviceRevision, 3);
    EXPECT_EQ(r.v09.firmwareRev1, 7);
    EXPECT_EQ(r.v09.firmwareRev2, 0x08);
    EXPECT_EQ(deviceId(c, 0x30, r), static_cast<unsigned>(IPM_ERR_SIMULATED));
    // No new controller is created: the object made earlier has to show each change of the state
    // at its next request.
    ASSERT_EQ(tool({"throw", "0x30", "off"}), 0);
    EXPECT_EQ(deviceId(c, 0x30, r), 0u);
    ASSERT_EQ(tool({"remove", "0x30"}), 0);
    // A removed controller is silent, which has a different error code from one that is set to
    // throw.
    EXPECT_EQ(deviceId(c, 0x30, r), static_cast<unsigned>(IPM_ERR_NO_RESPONSE));
    ASSERT_EQ(tool({"fail", "create"}), 0);
    EXPECT_EQ(lib.create(0x20, 0, 0, 0), nullptr);
    ASSERT_EQ(tool({"fail", "none"}), 0);
    lib.destroy(c);
    lib.unreg();

    // Each entry breaks one rule: an address or byte above 0xFF, revision 16 where 15 is the
    // highest, major 128 where 127 is, a minor that is not two digits, an address without a
    // controller, or an unknown word.
    const std::vector<std::vector<const char*>> refused = {{"firmware", "0x100", "1", "2.15"},
                                                           {"firmware", "0x20", "16", "2.15"},
                                                           {"firmware", "0x20", "1", "128.00"},
                                                           {"firmware", "0x20", "1", "2.5"},
                                                           {"firmware", "0x20", "1", "2.1x"},
                                                           {"answer", "0x20", "9", "100"},
                                                           {"throw", "0x99", "on"},
                                                           {"throw", "0x20", "maybe"},
                                                           {"fail", "everything"},
                                                           {"firmware", "-1", "1", "2.15"},
                                                           {"bogus"}};
    for (const auto& words : refused) {
        std::vector<std::string> argv = {qxtest::builtProgram("platform/qxplatform/qxplatform"), "ipmi"};
        argv.insert(argv.end(), words.begin(), words.end());
        // Exactly 2 is expected, so a tool that fails with some other status does not pass as a
        // refusal.
        EXPECT_EQ(qxtest::runProcess(argv).status, 2) << words[0] << " " << (words.size() > 1 ? words[1] : "");
    }
}

}   // namespace
