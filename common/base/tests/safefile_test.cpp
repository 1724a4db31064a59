// The shared safe rewrite: one temporary name per file, taken under a lock.
#include "safefile.h"

#include "qxtest.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* const kFile = "/usr/qxserver/etc/data.ini";

// A link planted at the temporary name is never written through.
TEST(SafeRewrite, NeverFollowsALinkAtTheTemporaryName)
{
    qxtest::FixtureRoot root;
    root.write(kFile, "old\n");
    root.write("/etc/victim", "victim\n");
    const std::string path = root.file(kFile);
    ASSERT_EQ(symlink(root.file("/etc/victim").c_str(), (path + kSafeRewriteSuffix).c_str()), 0);
    EXPECT_NE(safeRewrite(path, "new\n"), 0);
    EXPECT_EQ(root.read(kFile), "old\n");
    EXPECT_EQ(root.read("/etc/victim"), "victim\n");
}

// What a killed writer left is taken over: the next rewrite succeeds and
// leaves no temporary file.
TEST(SafeRewrite, TakesOverAStaleTemporaryFile)
{
    qxtest::FixtureRoot root;
    root.write(kFile, "old\n");
    const std::string path = root.file(kFile);
    root.write(std::string(kFile) + kSafeRewriteSuffix, std::string(10000, 'x'));
    ASSERT_EQ(safeRewrite(path, "new\n"), 0);
    EXPECT_EQ(root.read(kFile), "new\n");
    EXPECT_FALSE(root.exists(std::string(kFile) + kSafeRewriteSuffix));
}

// Two writers of one file at once: both succeed, they wait for each other
// on the one temporary name, and a reader only ever sees a complete version.
TEST(SafeRewrite, ConcurrentWritersNeverShowAPartialFile)
{
    qxtest::FixtureRoot root;
    const std::string path = root.file(kFile);
    const std::string a(64 * 1024, 'a');
    const std::string b(64 * 1024, 'b');
    ASSERT_EQ(safeRewrite(path, a), 0);
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = fork();
        ASSERT_GE(writers[w], 0);
        if (writers[w] == 0) {
            for (int i = 0; i < 200; ++i)
                if (safeRewrite(path, w == 0 ? a : b) != 0)
                    _exit(1);
            _exit(0);
        }
    }
    int bad = 0;
    for (int i = 0; i < 2000; ++i) {
        std::string seen;
        ASSERT_EQ(readWholeFile(path, seen), 0);
        if (seen != a && seen != b)
            ++bad;
    }
    for (pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(bad, 0);
    EXPECT_FALSE(root.exists(std::string(kFile) + kSafeRewriteSuffix));
}

}   // namespace
