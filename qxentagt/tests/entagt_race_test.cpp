// Registrations through the component library racing sets of the entity
// agent, each in a process of its own: every registration and every set
// is in the file afterwards.
#include "qxentapi.h"

#include "qxpaths.h"
#include "qxtest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string MIB = ".1.3.6.1.4.1.47319.2.36.1.1";

// Only the unique ID differs between components. FindComponent compares nothing else, so distinct
// ids are enough to make each registration a new one.
EntityInfo component(const std::string& id)
{
    EntityInfo e;
    memset(&e, 0, sizeof e);
    strcpy(e.szSysObjID, "1.3.6.1.4.1.47319.5.5.1.1");
    e.szRelationshipType = 1;
    snprintf(e.szUniqueID, sizeof e.szUniqueID, "%s", id.c_str());
    strcpy(e.szURL, "http://card/");
    return e;
}

TEST(ComponentFileRace, RegistrationsAndAgentSetsLoseNothing)
{
    qxtest::FixtureRoot root;
    root.file(kComponentFile);
    // Three components to set: every set below changes a key of its own,
    // so a lost change is a missing line.
    for (int c = 0; c < 3; ++c)
        ASSERT_EQ(RegisterComponent(component("FIRST" + std::to_string(c))), 0);

    struct Set {
        std::string oid, value, line;
    };
    std::vector<Set> sets = {{MIB + ".1.1.0", "", "url="}, {MIB + ".2.11.0", "", "phone="}};
    const char* columns[] = {"URL=", "LabelLink=", "IPAddress="};
    for (int row = 1; row <= 3; ++row) {
        for (int column = 5; column <= 7; ++column)
            sets.push_back(
                {MIB + ".3.1.1." + std::to_string(column) + "." + std::to_string(row), "", columns[column - 5]});
    }
    for (size_t i = 0; i < sets.size(); ++i) {
        sets[i].value = "v" + std::to_string(i);
        sets[i].line += sets[i].value + "\n";
    }

    const int kRegistrations = 8;
    std::vector<pid_t> children;
    int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(devnull, 0);
    for (size_t i = 0; i < sets.size() || static_cast<int>(i) < kRegistrations; ++i) {
        if (i < sets.size()) {
            pid_t agent = qxtest::spawn({QXENTAGT_PROGRAM, "-s", sets[i].oid, "string", sets[i].value},
                                        qxtest::environmentWith({}), devnull, devnull, devnull);
            ASSERT_GT(agent, 0);
            children.push_back(agent);
        }
        if (static_cast<int>(i) < kRegistrations) {
            pid_t registrar = fork();
            ASSERT_GE(registrar, 0);
            if (registrar == 0)
                _exit(RegisterComponent(component("CARD" + std::to_string(i))));
            children.push_back(registrar);
        }
    }
    close(devnull);
    for (pid_t child : children) {
        int status = 0;
        qxtest::reapBlocking(child, &status);
        EXPECT_EQ(qxtest::decodeStatus(status), 0) << "child " << child;
    }

    GetIniFilePath();
    EXPECT_EQ(GetComponentNumber(), kRegistrations + 3);
    for (int i = 0; i < kRegistrations; ++i)
        EXPECT_NE(FindComponent(component("CARD" + std::to_string(i))), 0) << i;
    std::string file = root.read(kComponentFile);
    for (const Set& set : sets)
        EXPECT_NE(file.find(set.line), std::string::npos) << set.oid << " lost in\n" << file;
}

}   // namespace
