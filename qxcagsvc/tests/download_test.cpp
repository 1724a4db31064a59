#include "download.h"

#include "httpserver.h"
#include "qxtest.h"

#include <chrono>
#include <cstdlib>
#include <curl/curl.h>
#include <string>
#include <thread>
#include <vector>

namespace {

class DownloadTest : public ::testing::Test {
protected:
    // libcurl's global set-up has to be finished before a transfer thread makes its first libcurl
    // call.
    static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_DEFAULT); }

    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        // With 2 as the second value a silent transfer ends soon; tests that need one to keep
        // running raise it to 120, and that static setting would otherwise carry over to the next
        // test.
        CDownload::SetTimeouts(5, 2);
    }
    void TearDown() override
    {
        // The server and the downloader still exist here, so a transfer left running is ended
        // before the members it uses are destroyed.
        CDownload::StopDownload();
        EXPECT_TRUE(CDownload::WaitIdle(10000));
    }

    // Runs one transfer on its thread and waits for its end.
    void download(const std::string& url)
    {
        // A failed ASSERT in a helper leaves only the helper: the calling test still goes on to
        // its own checks.
        ASSERT_TRUE(download_.SetUrl(url.c_str(), false));
        ASSERT_TRUE(CDownload::WaitIdle(20000));
    }
    std::string image() const
    {
        // Built from pointer and length, because image bytes may be zero; the first byte of
        // pattern() is.
        return std::string(reinterpret_cast<const char*>(download_.GetImage()), download_.GetImageSize());
    }

    qxtest::HttpServer server;
    CDownload download_;
};

// Bytes that do not repeat every 256 positions. i * 7 alone would, but i / 251 shifts the
// sequence: byte 0 is 0, byte 1 is 7, and byte 256 is (1792 + 1) & 0xff = 1. A lost or doubled
// block of 256 bytes therefore shows in the comparison.
std::string pattern(size_t length)
{
    std::string s(length, '\0');
    for (size_t i = 0; i < length; ++i)
        s[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return s;
}

struct BodyCase {
    const char* name;
    size_t length;
    int size;     // the download's size word after the transfer
    int status;   // libcurl's result
};

class DownloadBodyTest : public DownloadTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(DownloadBodyTest, KeepsExactlyTheBytesUpToOneMebibyte)
{
    const BodyCase& c = GetParam();
    std::string body = pattern(c.length);
    server.serve("/image.bin", body);
    download(server.url("/image.bin"));
    EXPECT_EQ(download_.GetStatus(), c.status);
    EXPECT_EQ(download_.GetSize(), c.size);
    if (c.status == CURLE_OK) {
        EXPECT_TRUE(image() == body) << "image differs from what the server sent";
    }
}

// The limit is inclusive: 0x100000 = 1048576 bytes are kept whole, one more fails the transfer.
// CURLE_WRITE_ERROR is libcurl's result when the write callback takes fewer bytes than it was
// offered, so the refusal comes from the receiving side.
INSTANTIATE_TEST_SUITE_P(Bodies, DownloadBodyTest,
                         ::testing::Values(BodyCase{"small", 5000, 2, CURLE_OK},
                                           BodyCase{"binary_one_byte", 1, 2, CURLE_OK},
                                           BodyCase{"exactly_1MiB", 0x100000, 2, CURLE_OK},
                                           BodyCase{"1MiB_plus_1", 0x100001, 3, CURLE_WRITE_ERROR}),
                         [](const ::testing::TestParamInfo<BodyCase>& info) { return std::string(info.param.name); });

TEST_F(DownloadTest, NotFoundFailsTheTransfer)
{
    download(server.url("/missing.bin"));
    EXPECT_EQ(download_.GetStatus(), CURLE_HTTP_RETURNED_ERROR);
    EXPECT_EQ(download_.GetSize(), 3);
}

// An answer the server sends byte for byte; /ok.bin is a good image, so a
// redirect to it that were followed would show as a completed download.
struct AnswerCase {
    const char* name;
    const char* response;
    int status;           // libcurl's result the download reports
    const char* logged;   // the log line that tells why
};

class DownloadAnswerTest : public DownloadTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(DownloadAnswerTest, OnlyAnOkAnswerWithABodyIsAnImage)
{
    const AnswerCase& c = GetParam();
    qxtest::LogCapture log;
    server.serve("/ok.bin", "the real image");
    server.answer("/fw.bin", c.response);
    // A good image first: a failed download must not leave it, or any part
    // of the answer, as the image.
    download(server.url("/ok.bin"));
    ASSERT_EQ(download_.GetSize(), 2);
    download(server.url("/fw.bin"));
    EXPECT_EQ(download_.GetSize(), 3);
    EXPECT_EQ(download_.GetStatus(), c.status);
    EXPECT_EQ(download_.GetImageSize(), 0u);
    EXPECT_EQ(download_.GetImage(), nullptr);
    EXPECT_TRUE(qxtest::LogCapture::has(c.logged)) << c.logged;
    std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u) << "a redirect was followed";
    EXPECT_EQ(requests[1], "/fw.bin");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, DownloadAnswerTest,
    ::testing::Values(
        AnswerCase{"moved_301",
                   "HTTP/1.0 301 Moved Permanently\r\nLocation: /ok.bin\r\nContent-Type: text/html\r\n"
                   "Content-Length: 31\r\n\r\n<html><body>moved</body></html>",
                   CURLE_HTTP_RETURNED_ERROR, "Firmware download failed: HTTP status 301"},
        AnswerCase{"found_302_to_an_image",
                   "HTTP/1.0 302 Found\r\nLocation: /ok.bin\r\nContent-Type: text/html\r\n"
                   "Content-Length: 31\r\n\r\n<html><body>moved</body></html>",
                   CURLE_HTTP_RETURNED_ERROR, "Firmware download failed: HTTP status 302"},
        AnswerCase{"found_302_without_location",
                   "HTTP/1.0 302 Found\r\nContent-Type: text/html\r\n\r\n<html><body>moved</body></html>",
                   CURLE_HTTP_RETURNED_ERROR, "Firmware download failed: HTTP status 302"},
        AnswerCase{"no_content_204", "HTTP/1.0 204 No Content\r\n\r\n", CURLE_HTTP_RETURNED_ERROR,
                   "Firmware download failed: HTTP status 204"},
        AnswerCase{"partial_206_not_asked",
                   "HTTP/1.0 206 Partial Content\r\nContent-Range: bytes 0-3/100\r\nContent-Length: 4\r\n\r\n"
                   "half",
                   CURLE_HTTP_RETURNED_ERROR, "Firmware download failed: HTTP status 206"},
        AnswerCase{"server_error_500", "HTTP/1.0 500 Internal Server Error\r\nContent-Length: 5\r\n\r\noops!",
                   CURLE_HTTP_RETURNED_ERROR, "Firmware download failed: HTTP status 500"},
        AnswerCase{"ok_200_without_body", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", CURLE_GOT_NOTHING,
                   "Firmware download failed: HTTP status 200 with an empty body"}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST_F(DownloadTest, SecondDownloadReplacesTheFirstImage)
{
    server.serve("/a", pattern(9000));
    server.serve("/b", "second image");
    download(server.url("/a"));
    download(server.url("/b"));
    EXPECT_EQ(download_.GetSize(), 2);
    EXPECT_EQ(image(), "second image");
}

TEST_F(DownloadTest, StalledServerHitsTheLowSpeedTimeOut)
{
    server.stall("/slow", "only a start", 100000);
    auto start = std::chrono::steady_clock::now();
    download(server.url("/slow"));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(download_.GetStatus(), CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(download_.GetSize(), 3);
    EXPECT_LT(took, std::chrono::seconds(15));
}

TEST_F(DownloadTest, SizeCountsTheBytesReceivedWhileTheTransferRuns)
{
    CDownload::SetTimeouts(5, 120);
    const std::string start = "the first 27 bytes of image";
    // 27 bytes long, so the running count cannot be mistaken for the end values 2 and 3.
    server.stall("/slow", start, 100000);
    ASSERT_TRUE(download_.SetUrl(server.url("/slow").c_str(), false));
    bool counted = false;
    // The bytes arrive on another thread, so the count is polled, at most 100 times 50 ms = 5
    // seconds.
    for (int i = 0; i < 100 && !counted; ++i) {
        counted = download_.GetSize() == static_cast<int>(start.size());
        if (!counted)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(counted) << "size " << download_.GetSize();
    EXPECT_EQ(download_.GetStatus(), STATUS_IN_PROGRESS);
    CDownload::StopDownload();
    EXPECT_TRUE(CDownload::WaitIdle(5000));
    EXPECT_EQ(download_.GetSize(), 3);
}

TEST_F(DownloadTest, UrlRefusedWhileATransferRunsAndStopEndsIt)
{
    CDownload::SetTimeouts(5, 120);
    server.stall("/slow", "x", 100000);
    server.serve("/other", "other");
    ASSERT_TRUE(download_.SetUrl(server.url("/slow").c_str(), false));
    EXPECT_FALSE(download_.SetUrl(server.url("/other").c_str(), false));
    char url[512];
    // cb goes in as the buffer's size and comes back as the text's length with its terminating
    // zero, hence the + 1 below.
    int cb = sizeof url;
    download_.GetUrl(url, &cb);
    EXPECT_EQ(std::string(url), server.url("/slow"));
    EXPECT_EQ(cb, static_cast<int>(server.url("/slow").size()) + 1);

    // What the service does at SIGTERM: the stalled transfer ends soon.
    CDownload::StopDownload();
    EXPECT_TRUE(CDownload::WaitIdle(5000));
    EXPECT_EQ(download_.GetSize(), 3);
    EXPECT_NE(download_.GetStatus(), CURLE_OK);
}

TEST_F(DownloadTest, ProxyOnLoopbackCarriesAHostThatDoesNotResolve)
{
    server.serve("/fw/image.bin", "through the proxy");
    ASSERT_TRUE(download_.SetProxy(server.url("").c_str()));
    // Names under .invalid never resolve, so the transfer succeeds only when the name is left to
    // the proxy. The recorded request is the absolute URL, the form a client sends to an HTTP
    // proxy.
    download("http://firmware.invalid/fw/image.bin");
    EXPECT_EQ(download_.GetStatus(), CURLE_OK);
    EXPECT_EQ(image(), "through the proxy");
    auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back(), "http://firmware.invalid/fw/image.bin");
}

TEST_F(DownloadTest, EnvironmentProxyIsNeverUsed)
{
    server.serve("/fw/image.bin", "through the proxy");
    std::string proxy = server.url("");
    setenv("http_proxy", proxy.c_str(), 1);
    setenv("HTTP_PROXY", proxy.c_str(), 1);
    setenv("ALL_PROXY", proxy.c_str(), 1);
    download("http://firmware.invalid/fw/image.bin");
    // The environment belongs to the whole process, so it is cleared as soon as the transfer is
    // over and before later tests run.
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
    unsetenv("ALL_PROXY");
    EXPECT_EQ(download_.GetStatus(), CURLE_COULDNT_RESOLVE_HOST);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(DownloadTest, OnlyWebProtocolsAreFetched)
{
    qxtest::FixtureRoot root;
    root.write("/image.bin", "local file");
    for (std::string url : {"file://" + root.file("/image.bin"),
                            std::string("ftp://127.0.0.1:") + std::to_string(server.port()) + "/image.bin"}) {
        download(url);
        EXPECT_EQ(download_.GetStatus(), CURLE_UNSUPPORTED_PROTOCOL) << url;
        EXPECT_EQ(download_.GetSize(), 3) << url;
        EXPECT_EQ(download_.GetImageSize(), 0u) << url;
    }
}

}   // namespace
