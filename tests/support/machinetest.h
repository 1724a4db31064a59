// Tests of an agent over a fixture machine: a BIOS image that qxplatform
// writes and the platform state of the system information library. Only
// for tests that link that library.
#ifndef QX_TESTS_MACHINETEST_H
#define QX_TESTS_MACHINETEST_H

#include "qxsysapisim.h"
#include "qxtest.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace qxtest {

// Runs qxplatform with words; the test fails when the tool does. The
// library keeps what it found of the machine for the process, so that is
// forgotten: the tool has just changed it.
inline void platform(std::initializer_list<const char*> words)
{
    std::vector<std::string> argv = {builtProgram("platform/qxplatform/qxplatform")};
    argv.insert(argv.end(), words.begin(), words.end());
    ProcessResult r = runProcess(argv);
    ASSERT_EQ(r.status, 0) << r.err;
    qxsysapisim::forget();
}

// One answer of a pass agent: its three lines.
inline std::string answer(const std::string& oid, const char* type, const std::string& value)
{
    return oid + "\n" + type + "\n" + value + "\n";
}

class MachineAgentTest : public ::testing::Test {
protected:
    MachineAgentTest(std::string program, std::string mib) : program_(std::move(program)), mib_(std::move(mib)) {}

    // The BIOS image of the machine the description gives.
    void writeMachine(const std::string& description)
    {
        root.write("/machine", description);
        platform({"smbios", "write", root.file("/machine").c_str()});
    }

    ProcessResult agent(const char* command, const std::string& oid) { return runProcess({program_, command, oid}); }

    // The agent's answer lines, or its exit status when it fails.
    std::string get(const std::string& arcs)
    {
        ProcessResult r = agent("-g", mib_ + arcs);
        return r.status == 0 ? r.out : "exit " + std::to_string(r.status) + r.out;
    }

    FixtureRoot root;

private:
    std::string program_;
    std::string mib_;
};

}   // namespace qxtest

#endif
