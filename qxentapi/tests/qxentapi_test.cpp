// The component registration library on a fixture root: the file it writes,
// the records it refuses, and what a failed change leaves behind.
#include "qxentapi.h"

#include "lockfile.h"
#include "qxpaths.h"
#include "qxtest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

EntityInfo card(const char* id = "ABC123")
{
    // Zeroing the record first leaves each text field terminated, and the tests can then spoil a
    // single field of a valid record.
    EntityInfo e;
    memset(&e, 0, sizeof e);
    strcpy(e.szSysObjID, "1.3.6.1.4.1.47319.5.5.1.1");
    e.szRelationshipType = 1;
    strcpy(e.szUniqueID, id);
    strcpy(e.szURL, "http://10.0.0.5/");
    strcpy(e.szLabelLink, "Remote Control");
    strcpy(e.szIPAddress, "10.0.0.5");
    return e;
}

// The exact bytes expected after one registration. The count leads because RegisterComponent
// writes it before the section, and the keys stand in the order of writeComponent.
const char kOneCard[] = "[TOTALCOMPONENTS]\n"
                        "Components=1\n"
                        "[Component1]\n"
                        "SysObjID=1.3.6.1.4.1.47319.5.5.1.1\n"
                        "RelationshipType=1\n"
                        "UniqueID=ABC123\n"
                        "URL=http://10.0.0.5/\n"
                        "LabelLink=Remote Control\n"
                        "IPAddress=10.0.0.5\n";

TEST(ComponentLibrary, RegistersIntoAMissingFileOnceAndFindsTheCardAgain)
{
    qxtest::FixtureRoot root;
    // This does not create the component file, so the first registration starts from a missing
    // one.
    root.file(kComponentFile);
    EXPECT_EQ(RegisterComponent(card()), 0);
    EXPECT_EQ(root.read(kComponentFile), kOneCard);
    EXPECT_EQ(std::string(g_szIniFile), root.path() + kComponentFile);

    EXPECT_EQ(RegisterComponent(card()), 2);
    EXPECT_EQ(root.read(kComponentFile), kOneCard);

    // A different id is appended: the count goes from 1 to 2 and the card becomes Component2.
    EXPECT_EQ(RegisterComponent(card("XYZ9")), 0);
    EXPECT_EQ(GetComponentNumber(), 2);
    EXPECT_EQ(FindComponent(card("XYZ9")), 2);
    EXPECT_EQ(FindComponent(card("abc123")), 0);   // case counts
}

TEST(ComponentLibrary, UpdateRewritesInPlaceKnowsNoStrangerAndSkipsRelationshipFive)
{
    qxtest::FixtureRoot root;
    root.file(kComponentFile);
    ASSERT_EQ(RegisterComponent(card()), 0);
    EXPECT_EQ(UpdateComponent(card("NOSUCH")), 3);

    // The address differs from the stored one, so the unchanged file proves that relationship 5
    // skipped the write although the call answers 0.
    EntityInfo moved = card();
    strcpy(moved.szIPAddress, "10.0.0.9");
    moved.szRelationshipType = 5;
    EXPECT_EQ(UpdateComponent(moved), 0);
    EXPECT_EQ(root.read(kComponentFile), kOneCard);

    moved.szRelationshipType = 1;
    EXPECT_EQ(UpdateComponent(moved), 0);
    std::string expected = kOneCard;
    expected.replace(expected.find("IPAddress=10.0.0.5"), 18, "IPAddress=10.0.0.9");
    EXPECT_EQ(root.read(kComponentFile), expected);
}

// One way to make a valid card unacceptable: spoil changes the record in place, and what describes
// the case and serves for the test's name.
struct Refused {
    const char* what;
    void (*spoil)(EntityInfo&);
};

// The first three cases fail in ValidateData, the other four in the storable check. In the last
// one, twenty '1' characters fill szIPAddress and leave no room for a NUL.
const Refused refusedCases[] = {
    {"empty unique id", [](EntityInfo& e) { e.szUniqueID[0] = '\0'; }},
    {"relationship 255", [](EntityInfo& e) { e.szRelationshipType = 255; }},
    {"empty object id", [](EntityInfo& e) { e.szSysObjID[0] = '\0'; }},
    {"line feed in the URL", [](EntityInfo& e) { strcpy(e.szURL, "http://x/\n[Component1]"); }},
    {"carriage return in the label", [](EntityInfo& e) { strcpy(e.szLabelLink, "Remote\rControl"); }},
    {"unique id starting a section", [](EntityInfo& e) { strcpy(e.szUniqueID, "[TOTALCOMPONENTS]"); }},
    {"address without its terminator", [](EntityInfo& e) { memset(e.szIPAddress, '1', sizeof e.szIPAddress); }},
};

class RefusedRecord : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedRecord, EveryCallAnswersOneAndTheFileStaysAlone)
{
    qxtest::FixtureRoot root;
    root.file(kComponentFile);
    EntityInfo bad = card();
    GetParam().spoil(bad);
    EXPECT_EQ(RegisterComponent(bad), 1);
    EXPECT_EQ(UpdateComponent(bad), 1);
    EXPECT_EQ(UnRegisterComponent(bad), 1);
    EXPECT_FALSE(root.exists(kComponentFile));

    // Now a card with id ABC123 exists. The spoiled records that kept this id would match it, so
    // the check ahead of the search is what keeps the update from writing.
    ASSERT_EQ(RegisterComponent(card()), 0);
    EXPECT_EQ(UpdateComponent(bad), 1);
    EXPECT_EQ(root.read(kComponentFile), kOneCard);
}

INSTANTIATE_TEST_SUITE_P(Records, RefusedRecord, ::testing::ValuesIn(refusedCases), qxtest::NameByWhat());

TEST(ComponentLibrary, AFailedWriteIsReportedAndLeavesNoHalfComponent)
{
    qxtest::FixtureRoot root;
    root.file(kComponentFile);
    ASSERT_EQ(RegisterComponent(card()), 0);
    // The last key cannot be written: the file's temporary name is taken
    // by a directory, so every rewrite fails.
    ASSERT_EQ(mkdir((root.path() + kComponentFile + ".tmp").c_str(), 0755), 0);
    // A registration changes both the count and a section. Comparing the whole file shows that
    // neither arrived, so there is no count of 2 without a Component2.
    EXPECT_EQ(RegisterComponent(card("XYZ9")), -1);
    EXPECT_EQ(root.read(kComponentFile), kOneCard);
    EntityInfo moved = card();
    strcpy(moved.szURL, "http://10.0.0.9/");
    EXPECT_EQ(UpdateComponent(moved), -1);
    EXPECT_EQ(root.read(kComponentFile), kOneCard);
}

TEST(ComponentLibrary, AHeldLockIsReportedNotIgnored)
{
    qxtest::FixtureRoot root;
    root.file(kComponentFile);
    int fd = qxOpenLockFile(root.file(kComponentLock));
    ASSERT_GE(fd, 0);
    // A child process holds the lock, so the call under test meets it as it would meet another
    // writer.
    pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        if (qxLockWithDeadline(fd, F_WRLCK, 0) != 0)
            _exit(1);
        // 30 seconds outlast the roughly 5 seconds of probing and the 3 seconds RegisterComponent
        // waits; the parent kills the child long before that.
        sleep(30);
        _exit(0);
    }
    // Closes only the parent's descriptor; the child keeps its inherited one.
    close(fd);
    // Wait until the child holds it.
    for (int i = 0; i < 500; ++i) {
        int probe = qxOpenLockFile(root.file(kComponentLock));
        bool free = qxLockWithDeadline(probe, F_WRLCK, 0) == 0;
        // Closing also gives up a lock the probe obtained, which would otherwise stand in the
        // child's way.
        close(probe);
        if (!free)
            break;
        // 500 tries 10 ms apart bound the wait to about 5 seconds.
        usleep(10000);
    }
    EXPECT_EQ(RegisterComponent(card()), -1);
    EXPECT_FALSE(root.exists(kComponentFile));
    kill(holder, SIGKILL);
    // Once the child has been reaped its lock is gone, so the next registration can succeed.
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(RegisterComponent(card()), 0);
}

TEST(ComponentLibrary, ItoaWritesDecimalAndHexadecimal)
{
    char buffer[16];
    EXPECT_STREQ(itoa(255, buffer, 16), "FF");
    EXPECT_STREQ(itoa(-7, buffer, 10), "-7");
    // The smallest int is written as a subtraction because 2147483648 does not fit an int.
    EXPECT_STREQ(itoa(-2147483647 - 1, buffer, 10), "-2147483648");
    EXPECT_STREQ(itoa(-1, buffer, 16), "FFFFFFFF");
    // EXPECT_EXIT runs the call in a child process, so the exit does not end the test run, and
    // matches the message on stderr.
    EXPECT_EXIT(itoa(1, buffer, 8), ::testing::ExitedWithCode(1), "itoa\\(\\): unknown base: 8");
}

TEST(ComponentLibrary, PathsFollowTheRootPrefix)
{
    qxtest::FixtureRoot root;
    root.file(kComponentFile);
    EXPECT_EQ(std::string(GetSystemRoot()), root.path() + "/usr/qxserver/etc/");
    // Called for its side effect: it fills g_szIniFile, which GetComponentNumber below reads.
    EXPECT_EQ(ClearAllComponents(), 0);
    EXPECT_EQ(std::string(g_szIniFile), root.path() + "/usr/qxserver/etc/qxentagt.ini");
    EXPECT_EQ(GetComponentNumber(), 0);
}

}   // namespace
