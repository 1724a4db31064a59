// GetRegDataEx: the stored byte count N of a value, beside what GetRegData
// copies, so that a reader can size its buffer from the file instead of
// trusting a count kept elsewhere.
#include "qxpaths.h"
#include "qxtest.h"
#include "registry.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Each test places a registry file under its own fixture root, as raw bytes or through SetRegData,
// and reads one key with GetRegDataEx. The count comes back through an out parameter preset to a
// marker or to zero, so a count that was written can be told from one left alone. Failing reads
// are repeated with GetRegData to hold both readers to the same error code.
const char* const kIni = kRegistryFile;
const char kKey[] = "SOFTWARE\\Quenmark\\Porlavix\\DataMark=Items";

class RegistrySizeTest : public ::testing::Test {
protected:
    qxtest::FixtureRoot root;
};

TEST_F(RegistrySizeTest, CountIsTheStoredCountWhateverTheBufferHolds)
{
    struct Case {
        const char* line;          // the value line under the section
        unsigned int bufferSize;   // what the caller passes
        unsigned int stored;       // N
        std::string copied;        // bytes that reach the buffer
    };
    // Text gives up one byte to its terminator: c(3)abc in two bytes yields "a" and a NUL. Binary
    // does not: b(4) in two bytes yields two data bytes. The counts are still 3 and 4.
    const Case cases[] = {
        {"Items=b(4)58020000", 4, 4, std::string("\x58\x02\x00\x00", 4)},
        {"Items=b(4)58020000", 2, 4, std::string("\x58\x02", 2)},
        {"Items=b(3)0102FF", 16, 3, std::string("\x01\x02\xFF\x00", 4)},
        {"Items=c(3)abc", 16, 3, std::string("abc\0", 4)},
        {"Items=c(3)abc", 2, 3, std::string("a\0", 2)},
        {"Items=b(0)", 8, 0, std::string("\0", 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        root.write(kIni, std::string("\r\n[SOFTWARE\\Quenmark\\Porlavix\\DataMark]\r\n") + c.line + "\r\n");
        char buffer[32];
        memset(buffer, 0x55, sizeof buffer);
        unsigned int n = 12345;
        ASSERT_EQ(0u, GetRegDataEx(kKey, buffer, c.bufferSize, &n));
        EXPECT_EQ(c.stored, n);
        EXPECT_EQ(c.copied, std::string(buffer, c.copied.size()));
        // The fill shows where copying stopped. For b(3) into 16 bytes, indexes 0 to 2 hold data,
        // 3 the NUL, and 4 must still be 0x55.
        EXPECT_EQ('\x55', buffer[c.copied.size()]) << "nothing beyond what the type allows";
    }
}

TEST_F(RegistrySizeTest, NullBufferOfSizeZeroAsksForTheCountOnly)
{
    std::string items(30, '\x0C');
    // 0x0C is not printable, so this is stored as 60 hex digits; the count is in bytes, 30.
    ASSERT_EQ(0u, SetRegData(kKey, items.data(), items.size()));
    unsigned int n = 0;
    ASSERT_EQ(0u, GetRegDataEx(kKey, nullptr, 0, &n));
    EXPECT_EQ(30u, n);
}

TEST_F(RegistrySizeTest, FailuresLeaveTheCountUntouchedAndMatchGetRegData)
{
    struct Case {
        const char* what;
        const char* contents;   // nullptr: no registry file
        ErrorType expected;
    };
    // ENOENT means the section was not found. ENODATA means it was found, but the value was not
    // there before the next header or its line is unusable.
    const Case cases[] = {
        {"no registry", nullptr, ENOENT},
        {"no section", "\r\n[Other]\r\nItems=b(1)00\r\n", ENOENT},
        {"no value before the next section",
         "\r\n[SOFTWARE\\Quenmark\\Porlavix\\DataMark]\r\n[Next]\r\nItems=b(1)00\r\n", ENODATA},
        {"count larger than the line", "\r\n[SOFTWARE\\Quenmark\\Porlavix\\DataMark]\r\nItems=b(9)00\r\n", ENODATA},
        {"malformed head", "\r\n[SOFTWARE\\Quenmark\\Porlavix\\DataMark]\r\nItems=b4)00\r\n", ENODATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.contents != nullptr)
            root.write(kIni, c.contents);
        else
            unlink(root.file(kIni).c_str());
        char buffer[16] = {0};
        unsigned int n = 777;
        EXPECT_EQ(c.expected, GetRegDataEx(kKey, buffer, sizeof buffer, &n));
        EXPECT_EQ(777u, n);
        EXPECT_EQ(c.expected, GetRegData(kKey, buffer, sizeof buffer));
    }
}

}   // namespace
