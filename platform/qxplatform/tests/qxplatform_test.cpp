#include "qxevtapi.h"
#include "qxtest.h"

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs the built tool with args; QX_ROOT is inherited from the fixture.
qxtest::ProcessResult qxplatform(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {qxtest::builtProgram("platform/qxplatform/qxplatform")};
    argv.insert(argv.end(), args.begin(), args.end());
    return qxtest::runProcess(argv);
}

// n starts at -1 so that a call that leaves it untouched cannot pass for an empty log. EXPECT is
// used because the ASSERT macros do not compile in a function that returns a value.
int recordCount()
{
    int n = -1;
    EXPECT_EQ(QXEL_GetNumberOfEvents(&n), 0);
    return n;
}

// The test framework builds a new fixture object for each test, so root is set up afresh each
// time.
class QxplatformSel : public ::testing::Test {
protected:
    void SetUp() override
    {
        QX_REQUIRE(access(qxtest::builtProgram("platform/qxplatform/qxplatform").c_str(), X_OK) == 0,
                   "qxplatform is not built");
    }
    qxtest::FixtureRoot root;
};

TEST_F(QxplatformSel, AddedRecordShowsInTheList)
{
    qxtest::ProcessResult add = qxplatform({"sel", "add", "type=0x01", "number=0x30", "trigger=1", "data1=0x59",
                                            "data2=90", "data3=0x55", "time=86400", "--text", "cpu!board"});
    ASSERT_EQ(add.status, 0) << add.out;

    EvtStruct e;
    ASSERT_EQ(QXEL_ReadEventLogEntry(0, &e), 0);
    EXPECT_EQ(e.selEntry.sensorType, 0x01);
    EXPECT_EQ(e.selEntry.sensorNumber, 0x30);
    EXPECT_EQ(e.selEntry.eventData2, 90);
    EXPECT_EQ(e.selEntry.eventVersion, 3);
    EXPECT_EQ(e.selEntry.generatorId, 0x20);
    EXPECT_STREQ(e.szAddString, "cpu!board");

    qxtest::ProcessResult list = qxplatform({"sel", "list"});
    ASSERT_EQ(list.status, 0);
    char line[160];
    snprintf(line, sizeof line, "%04X  1970-01-02 00:00:00  02 20  00  3   01   30  01   59 5A 55 cpu!board\n",
             e.selEntry.recordId);
    EXPECT_NE(list.out.find(line), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("1 records, 511 free"), std::string::npos) << list.out;
}

TEST_F(QxplatformSel, RawRecordKeepsItsBytesButNotItsId)
{
    // id 0x1234, type 2, time 0, generator 0x21, lun 0, format 2, sensor 0xD2,
    // number 0, trigger 7, data 0x21 90 85: a capacity warning.
    qxtest::ProcessResult add =
        qxplatform({"sel", "add", "--raw", "34120200000000210002D20007215A55", "--text", "/home"});
    ASSERT_EQ(add.status, 0);
    add = qxplatform({"sel", "add", "--raw", "34", "12", "02", "00", "00", "00", "00", "21", "00", "02", "D2", "00",
                      "07", "21", "5A", "55"});
    ASSERT_EQ(add.status, 0);
    ASSERT_EQ(recordCount(), 2);
    for (int row = 0; row < 2; ++row) {
        EvtStruct e;
        ASSERT_EQ(QXEL_ReadEventLogEntry(row, &e), 0);
        EXPECT_NE(+e.selEntry.recordId, 0x1234);
        EXPECT_NE(+e.selEntry.timestamp, 0u);
        EXPECT_EQ(e.selEntry.eventVersion, 2);
        EXPECT_EQ(e.selEntry.sensorType, 0xD2);
        EXPECT_EQ(e.selEntry.eventData1, 0x21);
        EXPECT_EQ(e.selEntry.eventData3, 85);
    }
}

TEST_F(QxplatformSel, BadArgumentsWriteNothing)
{
    // Each case has one flaw. The "zz" record, for example, has the full 32 characters, so its
    // digits are what is refused, while "01 02" has good digits but too few bytes.
    const std::vector<std::vector<std::string>> bad = {
        {"sel", "add", "type=256"},
        {"sel", "add", "type=-1"},
        {"sel", "add", "colour=3"},
        {"sel", "add", "data1"},
        {"sel", "add", "--raw", "01", "02"},
        {"sel", "add", "--raw", "zz" + std::string(30, '0')},
        {"sel", "add", "--text"},
        {"sel", "list", "extra"},
        {"sel", "fail", "maybe"},
        {"sel", "frobnicate"},
        {"sel"},
        {"nohardware"},
    };
    for (const auto& args : bad) {
        qxtest::ProcessResult r = qxplatform(args);
        EXPECT_EQ(r.status, 2) << args.back();
    }
    // One check at the end covers all cases, since nothing in between clears the log.
    EXPECT_EQ(recordCount(), 0);
}

TEST_F(QxplatformSel, FullClearAndFailureSwitch)
{
    qxtest::ProcessResult full = qxplatform({"sel", "full"});
    ASSERT_EQ(full.status, 0);
    EXPECT_NE(full.out.find("512 records written"), std::string::npos) << full.out;
    EXPECT_EQ(recordCount(), QXEL_CAPACITY);
    // A full log is a failed operation, status 1, not a bad call.
    EXPECT_EQ(qxplatform({"sel", "add", "type=1"}).status, 1);

    ASSERT_EQ(qxplatform({"sel", "clear"}).status, 0);
    EXPECT_EQ(recordCount(), 0);

    // The log is empty here, so the refused add is due to the switch and not to lack of room.
    ASSERT_EQ(qxplatform({"sel", "fail", "write"}).status, 0);
    EXPECT_EQ(qxplatform({"sel", "add", "type=1"}).status, 1);
    ASSERT_EQ(qxplatform({"sel", "fail", "read"}).status, 0);
    EXPECT_EQ(qxplatform({"sel", "list"}).status, 1);
    ASSERT_EQ(qxplatform({"sel", "fail", "off"}).status, 0);
    EXPECT_EQ(qxplatform({"sel", "add", "type=1"}).status, 0);
    // Exactly one record: the add made under "fail write" left nothing behind.
    EXPECT_EQ(recordCount(), 1);
}

TEST_F(QxplatformSel, ListEscapesControlCharacters)
{
    ASSERT_EQ(qxplatform({"sel", "add", "type=0xD2", "--text", "/mnt/\x1b[2Jx\tz"}).status, 0);
    qxtest::ProcessResult list = qxplatform({"sel", "list"});
    ASSERT_EQ(list.status, 0);
    // Escape and tab become \x1B and \x09, while the printable "[2J" after the escape passes
    // unchanged.
    EXPECT_NE(list.out.find("/mnt/\\x1B[2Jx\\x09z\n"), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find('\x1b'), std::string::npos);
}

}   // namespace
