// The FRU reader over a stand-in controller that serves an image byte for
// byte: what it reads, which fields and records it finds, and what it does
// with images and answers that do not add up. Sanitizer runs catch any
// read outside the data.
#include "rccsvc.h"
#include "rmcfru.h"

#include "qxipmfru.h"
#include "daemonkit.h"
#include "qxtest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <syslog.h>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// The code 0xC3 is 195 in decimal, the number the log check in the exception test looks for.
class TestException : public CIPMExceptionExport {
public:
    unsigned GetErrorCode() const override { return 0xC3; }
    const char* GetErrorMessage() const override { return "no answer"; }
};

// Each call that stands for a controller command goes through request() first, so a test picks the
// failing one by its number alone.
class FakeController : public CIPMControllerExport {
public:
    explicit FakeController(std::vector<uint8_t> image) : image(std::move(image)) {}

    void SetIPMBAddress(uint8_t) override {}
    uint8_t GetIPMBAddress() const override { return 0x28; }
    void GetDeviceId(GlobGetDeviceIdResponse* response) override
    {
        request();
        memset(response, 0, sizeof *response);
        response->bVersion = version;
    }
    FruGetFruInventoryInfoResponse GetFruInventoryAreaInfo(FruGetFruInventoryInfoRequest) override
    {
        request();
        FruGetFruInventoryInfoResponse r = {};
        r.bVersion = version;
        r.fruInventoryAreaSize = static_cast<uint16_t>(image.size());
        return r;
    }
    FruReadFruInventoryDataResponse ReadFruInventoryData(FruReadFruInventoryDataRequest q) override
    {
        request();
        // The version the fake reports also decides which request layout it decodes, so the reader
        // has to fill the layout of the version it was told.
        unsigned offset = version == 9 ? q.v09.fruInventoryOffset : q.v10.fruInventoryOffset;
        unsigned count = version == 9 ? q.v09.readRequestCount : q.v10.readRequestCount;
        // Recorded after request(), so an attempt that throws is counted in requests but leaves no
        // entry here.
        reads.push_back({offset, count});
        FruReadFruInventoryDataResponse r = {};
        unsigned n = 0;
        // Three limits hold at once: the count asked for, the end of the image and the response
        // buffer. With 45 bytes of image, a request for 20 at offset 40 gets 5.
        while (n < count && offset + n < image.size() && n < sizeof r.inventoryData) {
            r.inventoryData[n] = image[offset + n];
            ++n;
        }
        // The override changes only the claimed count, not the bytes copied, so claim and content
        // can disagree.
        r.readActualCount = static_cast<uint8_t>(actualCount >= 0 ? actualCount : static_cast<int>(n));
        return r;
    }

    std::vector<uint8_t> image;
    uint8_t version = 10;
    std::set<int> throwing;   // request numbers (from 1) that throw
    int actualCount = -1;     // >= 0: every read claims this count
    std::vector<std::pair<unsigned, unsigned>> reads;
    int requests = 0;

private:
    void request()
    {
        // Counting comes before the lookup, so a repeated attempt has a new number: {1, 2} fails
        // the first command twice and lets its third attempt through. The fake keeps no copy of
        // the thrown pointer, which leaves its release to the catcher.
        if (throwing.count(++requests) != 0)
            throw static_cast<CIPMExceptionExport*>(new TestException);
    }
};

// A management access record (format 2) of the subtype and data.
std::vector<uint8_t> accessRecord(uint8_t subtype, const std::string& data, bool last)
{
    std::string r = {'\x03',
                     static_cast<char>(0x02 | (last ? 0x80 : 0)),
                     static_cast<char>(data.size() + 1),
                     '\0',
                     '\0',
                     static_cast<char>(subtype)};
    r += data;
    return std::vector<uint8_t>(r.begin(), r.end());
}

// Common header with the multi-record area at 8, then the records.
std::vector<uint8_t> withRecords(const std::vector<std::vector<uint8_t>>& records)
{
    // Byte 5 holds the multi-record offset in units of 8 bytes, so 1 means byte 8, right behind
    // this header. The zero offsets mark the other areas, the board area among them, as absent.
    std::vector<uint8_t> image = {0x01, 0, 0, 0, 0, 1, 0, 0};
    for (const auto& r : records)
        image.insert(image.end(), r.begin(), r.end());
    return image;
}

std::vector<uint8_t> fromDescription(const std::string& description)
{
    std::vector<uint8_t> image;
    std::string error;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(qxipmfru::buildImage(description, &image, &error)) << error;
    return image;
}

const char kCard[] = "board manufacturer Quenmark Co\n"
                     "board product RMC-3\n"
                     "board serial RMC0042\n"
                     "board part 123-456\n"
                     "board fileid fru1.0\n"
                     "record sys-url http://server/\n"
                     "record sys-name server1\n"
                     "record sys-ip 10.0.0.1\n"
                     "record comp-url https://10.0.0.5/\n"
                     "record comp-name rmc\n"
                     "record comp-ip 10.0.0.5\n"
                     "record sys-id 0x1234\n";

// All values in kCard differ, so a field that ends up behind the wrong getter fails here.
TEST(FruReader, BoardFieldsAndEveryManagementRecordOfAnImage)
{
    FakeController card(fromDescription(kCard));
    rmcfru fru(&card);
    ASSERT_EQ(fru.readFRUdata(), 0);
    EXPECT_STREQ(fru.getBoardManufacturerName(), "Quenmark Co");
    EXPECT_STREQ(fru.getBoardProductName(), "RMC-3");
    EXPECT_STREQ(fru.getSerialNumber(), "RMC0042");
    EXPECT_STREQ(fru.getPartNumber(), "123-456");
    EXPECT_STREQ(fru.getFruFileId(), "fru1.0");
    EXPECT_STREQ(fru.getSystemMgmtUrl(), "http://server/");
    EXPECT_STREQ(fru.getSystemName(), "server1");
    EXPECT_STREQ(fru.getSystemPingAddress(), "10.0.0.1");
    EXPECT_STREQ(fru.getComponentUrl(), "https://10.0.0.5/");
    EXPECT_STREQ(fru.getComponentName(), "rmc");
    EXPECT_STREQ(fru.getComponentPingAddress(), "10.0.0.5");
    EXPECT_EQ(fru.getSystemUniqueId(), 0x1234);
}

// In the URL literal the escape \x01 ends at the "t" of "tail", which is no hex digit. A tail that
// began with a to f would become part of the escape.
TEST(FruReader, TheRecordOfTheCardFillsTheEntityRecord)
{
    // The address record first, then the URL followed by a byte 0x01, last.
    FakeController card(
        withRecords({accessRecord(6, "10.1.2.3", false), accessRecord(4, std::string("https://rmc/\x01tail"), true)}));
    rmcfru fru(&card);
    ASSERT_EQ(fru.readFRUdata(), 0);
    EntityInfo e;
    memset(&e, 0, sizeof e);
    EXPECT_EQ(parseRmcFru(&fru, e.szUniqueID, e.szURL, e.szLabelLink, e.szIPAddress), 0);
    EXPECT_STREQ(e.szIPAddress, "10.1.2.3");
    EXPECT_STREQ(e.szURL, "https://rmc/");
    EXPECT_STREQ(e.szLabelLink, "Remote Control");
    EXPECT_STREQ(e.szUniqueID, "");   // no board area
    // 0xFFFF is what the getter gives when no system ID record was found.
    EXPECT_EQ(fru.getSystemUniqueId(), 0xFFFF);
}

// The header is built with an explicit length of 5, since its zero bytes would otherwise end the
// string after three. Unlike in format 2, the length here covers the header too: 2 * 8 = 16 = 5 +
// 10 + 1.
TEST(FruReader, FormatZeroRecordsByType)
{
    // Format 0: length in units of 8, type 3 is the component URL; the last
    // data byte stays out of the text.
    // 16 bytes: the header, ten bytes of text and one more.
    std::string bytes = std::string("\x03\x80\x02\0\0", 5) + "http://a/Z!";
    std::vector<uint8_t> url(bytes.begin(), bytes.end());
    FakeController card(withRecords({url}));
    rmcfru fru(&card);
    ASSERT_EQ(fru.readFRUdata(), 0);
    EXPECT_STREQ(fru.getComponentUrl(), "http://a/Z");

    std::vector<uint8_t> four = url;
    four[0] = 0x04;   // type 4 is the component name, never the URL
    FakeController other(withRecords({four}));
    rmcfru second(&other);
    ASSERT_EQ(second.readFRUdata(), 0);
    EXPECT_STREQ(second.getComponentUrl(), "");
    EXPECT_STREQ(second.getComponentName(), "http://a/Z");
}

struct Broken {
    const char* what;
    std::vector<uint8_t> image;
    const char* url;   // what the component URL reads as
};

std::vector<Broken> brokenImages()
{
    std::vector<Broken> cases;
    // No end-of-list flag: the walk stops at the end of the data.
    std::vector<uint8_t> open = withRecords({accessRecord(6, "10.0.0.9", false), accessRecord(4, "http://x/", false)});
    cases.push_back({"list without its end flag", open, "http://x/"});
    std::vector<uint8_t> past = withRecords({accessRecord(4, "http://x/", true)});
    // Records start at 8 and the length is the third header byte. It was 10, nine characters and
    // the subtype.
    past[8 + 2] = 200;   // the record claims 200 bytes
    cases.push_back({"record length past the data", past, ""});
    // In format 0 a length of 0 means a step of 0 bytes, so a walk that trusted it would stay on
    // this record forever. The good URL record behind it is expected to stay unread.
    std::vector<uint8_t> stuck = withRecords({{0x01, 0x00, 0x00, 0, 0}, accessRecord(4, "http://x/", true)});
    cases.push_back({"record that does not advance", stuck, ""});
    // 200 * 8 points to byte 1600 of an image of 8.
    std::vector<uint8_t> far = {0x01, 0, 0, 0, 0, 200, 0, 0};
    cases.push_back({"area offset past the data", far, ""});
    std::vector<uint8_t> cut = withRecords({accessRecord(4, "http://x/", true)});
    cut.resize(8 + 3);   // half a record header
    cases.push_back({"header cut short", cut, ""});
    cases.push_back({"shorter than the common header", {0x01, 0, 0}, ""});
    return cases;
}

class BrokenImage : public ::testing::TestWithParam<Broken> {};

// A malformed image is not a failed read: readFRUdata still returns 0, and the damage shows only
// as fields left at their defaults.
TEST_P(BrokenImage, IsReadWithinItsBytes)
{
    FakeController card(GetParam().image);
    rmcfru fru(&card);
    ASSERT_EQ(fru.readFRUdata(), 0);
    EXPECT_STREQ(fru.getComponentUrl(), GetParam().url);
    // None of the images has a board area or a system ID record, so these two defaults hold for
    // each case.
    EXPECT_STREQ(fru.getSerialNumber(), "");
    EXPECT_EQ(fru.getSystemUniqueId(), 0xFFFF);
}

INSTANTIATE_TEST_SUITE_P(Images, BrokenImage, ::testing::ValuesIn(brokenImages()), qxtest::NameByWhat());

TEST(FruReader, BoardFieldsPastTheDataAreAbsent)
{
    std::vector<uint8_t> image = fromDescription(kCard);
    // The serial field claims 60 bytes: it and the fields after it end past the data.
    size_t at = 8 + 6;
    // The low six bits of a type/length byte are the length, so each step hops over one field:
    // first the manufacturer, then the product. At one byte per character that goes from 14 to 26
    // to 32, the serial.
    at += 1 + (image[at] & 0x3F);
    at += 1 + (image[at] & 0x3F);
    // The upper two bits keep the text type. After the resize only 9 of the 60 claimed bytes
    // exist.
    image[at] = 0xC0 | 60;
    image.resize(at + 10);
    FakeController card(image);
    rmcfru fru(&card);
    ASSERT_EQ(fru.readFRUdata(), 0);
    EXPECT_STREQ(fru.getBoardProductName(), "RMC-3");
    EXPECT_STREQ(fru.getSerialNumber(), "");
    EXPECT_STREQ(fru.getFruFileId(), "");
}

TEST(FruReader, ReadsInPiecesOfTwentyBytes)
{
    std::vector<uint8_t> image(45, 0);
    image[44] = 0x5A;
    FakeController card(image);
    rmcfru fru(&card);
    ASSERT_EQ(fru.readFRUdata(), 0);
    // The last request asks for the 5 bytes that remain, not for a full 20.
    std::vector<std::pair<unsigned, unsigned>> expected = {{0, 20}, {20, 20}, {40, 5}};
    EXPECT_EQ(card.reads, expected);
    EXPECT_EQ(fru.size(), 45);

    FakeController old(image);
    old.version = 9;   // the older record layout
    rmcfru older(&old);
    ASSERT_EQ(older.readFRUdata(), 0);
    EXPECT_EQ(old.reads, expected);
}

TEST(FruReader, AnswersThatDoNotAddUpEndTheRead)
{
    std::vector<uint8_t> image = fromDescription(kCard);
    // A controller that delivers nothing is not asked forever.
    FakeController silent(image);
    silent.actualCount = 0;
    rmcfru nothing(&silent);
    EXPECT_EQ(nothing.readFRUdata(), -2);
    // One read exactly: a count of zero ends the reading at once and is not tried again as an
    // exception is.
    EXPECT_EQ(silent.reads.size(), 1u);
    EXPECT_STREQ(nothing.getSerialNumber(), "");

    // One that claims more than it was asked for fills no more than asked.
    FakeController boastful(image);
    // A reader that advanced by the claimed 30 would skip 10 bytes after each piece, which would
    // show in the number of reads below.
    boastful.actualCount = 30;
    rmcfru fru(&boastful);
    ASSERT_EQ(fru.readFRUdata(), 0);
    EXPECT_STREQ(fru.getSerialNumber(), "RMC0042");
    // Rounded up to whole pieces: 45 bytes would give 64 / 20 = 3.
    EXPECT_EQ(boastful.reads.size(), (image.size() + 19) / 20);
}

TEST(FruReader, SixExceptionsAreSurvivedAndTheSeventhEndsTheRead)
{
    qxtest::LogCapture logs;
    std::vector<uint8_t> image = fromDescription(kCard);
    FakeController six(image);
    // Each of the first three commands fails twice and succeeds on its third attempt, at requests
    // 3, 6 and 9.
    six.throwing = {1, 2, 4, 5, 7, 8};   // across Get Device ID, area info and reads
    rmcfru survived(&six);
    ASSERT_EQ(survived.readFRUdata(), 0);
    EXPECT_STREQ(survived.getSerialNumber(), "RMC0042");
    EXPECT_TRUE(qxtest::LogCapture::has("errorcode = 195\nerror message = no answer\n"));

    // Requests 1 to 6 throw, 7 and 8 answer device ID and area info, and 9 is the first read. The
    // seventh exception then hits request 10, the second read, or 15, the seventh. Successes in
    // between do not reset the count.
    for (int last : {7, 12}) {
        FakeController seven(image);
        seven.throwing = {1, 2, 3, 4, 5, 6};
        seven.throwing.insert(last + 3);
        rmcfru fru(&seven);
        EXPECT_EQ(fru.readFRUdata(), -2) << last;
        // Even the 120 bytes delivered before request 15 are not used: a read that ends early
        // leaves the fields empty.
        EXPECT_STREQ(fru.getSerialNumber(), "") << last;
    }
}

TEST(FruReader, WithoutAControllerThereIsNothingToRead)
{
    rmcfru fru(nullptr);
    // -1 tells a missing controller from a read that failed, which gives -2.
    EXPECT_EQ(fru.readFRUdata(), -1);
    EXPECT_STREQ(fru.getComponentUrl(), "");
}

TEST(FruImage, DescriptionsThatAreNotFruDataAreRefused)
{
    std::vector<uint8_t> image;
    std::string error;
    // The last serial has 64 characters, one more than a six-bit length can express, and 70000
    // does not fit in 16 bits.
    for (const char* bad : {"board colour red\n", "record\n", "record sys-id 70000\n", "chassis x y\n",
                            "board serial 0123456789012345678901234567890123456789012345678901234567890123\n"}) {
        EXPECT_FALSE(qxipmfru::buildImage(bad, &image, &error)) << bad;
        EXPECT_NE(error, "") << bad;
    }
    // The header's checksum makes its eight bytes sum to zero.
    ASSERT_TRUE(qxipmfru::buildImage(kCard, &image, &error));
    unsigned sum = 0;
    for (int i = 0; i < 8; ++i)
        sum += image[static_cast<size_t>(i)];
    EXPECT_EQ(sum % 256, 0u);
}

}   // namespace

namespace {

TEST(CardServiceSignals, EachIsLoggedAndOnlySigtermEndsTheService)
{
    qxtest::LogCapture logs;
    // The flag is shared by the whole process: takeSignals clears it on SIGTERM, so it is set
    // before the test and again at its end.
    running = 1;
    struct {
        int sig;
        const char* line;
    } cases[] = {{SIGHUP, "sighup\n"}, {SIGINT, "sigint\n"}, {SIGQUIT, "sigquit\n"}, {SIGABRT, "sigabrt\n"}};
    for (const auto& c : cases) {
        // The signal is only recorded, not raised, so SIGABRT cannot end the test program.
        qxRecordSignal(c.sig);
        EXPECT_TRUE(takeSignals()) << c.line;
        EXPECT_TRUE(qxtest::LogCapture::has(LOG_DAEMON | LOG_INFO, c.line)) << c.line;
    }
    qxRecordSignal(SIGTERM);
    EXPECT_FALSE(takeSignals());
    EXPECT_TRUE(qxtest::LogCapture::has(LOG_DAEMON | LOG_INFO, "sigterm received: stopping daemon\n"));
    EXPECT_EQ(running, 0);
    running = 1;
}

}   // namespace
