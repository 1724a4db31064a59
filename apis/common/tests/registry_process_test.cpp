// Registry writers and readers in separate processes: concurrent writers lose
// no update, a reader never sees a written value vanish, and writers killed
// at random moments never cost a value whose write had been reported done.
#include "childproc.h"
#include "qxpaths.h"
#include "qxtest.h"
#include "registry.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

std::string commonKey(int writer)
{
    return "Process\\Common=W" + std::to_string(writer);
}

std::string ownKey(int writer, int item)
{
    return "Process\\Writer" + std::to_string(writer) + "=K" + std::to_string(item);
}

// Writer i sets its counter in a section shared by all writers once per
// iteration, and every few iterations adds a value to a section of its own.
int runWriter(int writer, int iterations, int addEvery)
{
    for (int32_t j = 1; j <= iterations; ++j) {
        std::string key = commonKey(writer);
        if (SetRegData(key.c_str(), &j, sizeof j) != 0)
            return 10;
        if (j % addEvery == 0) {
            std::string own = ownKey(writer, j / addEvery);
            std::string text = "v" + std::to_string(j);
            if (SetRegData(own.c_str(), text.c_str(), text.size() + 1) != 0)
                return 11;
        }
    }
    return 0;
}

// Reads every key over and over until stop becomes readable (end of file);
// fails when a key that was once found is not found, a counter goes back, or
// the registry file itself is missing once it was there.
int runReader(int stop, const std::string& ini, int writers, int items)
{
    std::set<std::string> seen;
    std::map<std::string, int32_t> last;
    bool iniSeen = false;
    long rounds = 0;
    for (;;) {
        struct pollfd pfd = {stop, POLLIN, 0};
        bool finalRound = poll(&pfd, 1, 0) > 0;
        for (int w = 0; w < writers; ++w) {
            if (access(ini.c_str(), F_OK) == 0) {
                iniSeen = true;
            } else if (iniSeen) {
                fprintf(stderr, "the registry file was missing after %ld rounds\n", rounds);
                return 24;
            }
            std::string key = commonKey(w);
            int32_t value = 0;
            ErrorType err = GetRegData(key.c_str(), &value, sizeof value);
            if (err == 0) {
                seen.insert(key);
                if (value < last[key]) {
                    fprintf(stderr, "%s went back from %d to %d\n", key.c_str(), last[key], value);
                    return 20;
                }
                last[key] = value;
            } else if (seen.count(key) != 0) {
                fprintf(stderr, "%s vanished (%u) after %ld rounds\n", key.c_str(), err, rounds);
                return 21;
            }
            for (int k = 1; k <= items; ++k) {
                std::string own = ownKey(w, k);
                char text[16] = {};
                err = GetRegData(own.c_str(), text, sizeof text);
                if (err == 0)
                    seen.insert(own);
                else if (seen.count(own) != 0) {
                    fprintf(stderr, "%s vanished (%u) after %ld rounds\n", own.c_str(), err, rounds);
                    return 22;
                }
            }
        }
        ++rounds;
        if (finalRound)
            break;
    }
    // The reader must actually have overlapped the writers.
    return rounds > 3 ? 0 : 23;
}

TEST(RegistryProcesses, ConcurrentWritersLoseNoUpdateAndAReaderNeverSeesAValueVanish)
{
    qxtest::FixtureRoot root;
    const int writers = 4;
    const int iterations = 40;
    const int addEvery = 5;
    const int items = iterations / addEvery;

    int stop[2];
    ASSERT_EQ(0, pipe(stop));
    pid_t reader = fork();
    if (reader == 0) {
        close(stop[1]);
        _exit(runReader(stop[0], root.path() + kRegistryFile, writers, items));
    }
    close(stop[0]);

    std::vector<pid_t> pids;
    for (int w = 0; w < writers; ++w) {
        pid_t pid = fork();
        if (pid == 0) {
            close(stop[1]);
            _exit(runWriter(w, iterations, addEvery));
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids)
        EXPECT_EQ(0, childproc::waitChild(pid));
    close(stop[1]);
    EXPECT_EQ(0, childproc::waitChild(reader));

    for (int w = 0; w < writers; ++w) {
        SCOPED_TRACE(w);
        int32_t value = 0;
        ASSERT_EQ(0u, GetRegData(commonKey(w).c_str(), &value, sizeof value));
        EXPECT_EQ(iterations, value);
        for (int k = 1; k <= items; ++k) {
            char text[16] = {};
            ASSERT_EQ(0u, GetRegData(ownKey(w, k).c_str(), text, sizeof text)) << k;
            EXPECT_EQ("v" + std::to_string(k * addEvery), std::string(text));
        }
    }
    EXPECT_FALSE(root.exists(kRegistryTemp));
}

struct Success {
    int32_t writer;
    int32_t item;
};

std::string killedKey(int writer, int item)
{
    return "Killed\\C" + std::to_string(writer) + "=V" + std::to_string(item);
}

TEST(RegistryProcesses, WritersKilledAtRandomMomentsLoseNoReportedValue)
{
    qxtest::FixtureRoot root;
    const int writers = 3;
    const int wantedRewrites = 300;
    const long long maxMs = 8000;
    std::mt19937 random(20261221);
    std::uniform_int_distribution<int> pause(5, 40);
    std::vector<Success> reported;
    int nextItem[writers] = {};
    int rewrites = 0;
    int round = 0;
    const auto start = std::chrono::steady_clock::now();

    // Rounds of writers killed after a random while, until hundreds of
    // rewrites have been reported (or a slow machine's time is up).
    for (; rewrites < wantedRewrites && childproc::elapsedMs(start) < maxMs; ++round) {
        int report[2];
        ASSERT_EQ(0, pipe(report));
        std::vector<pid_t> pids;
        for (int w = 0; w < writers; ++w) {
            int first = nextItem[w];
            pid_t pid = fork();
            if (pid == 0) {
                close(report[0]);
                for (int32_t item = first;; ++item) {
                    std::string key = killedKey(w, item);
                    if (SetRegData(key.c_str(), &item, sizeof item) != 0)
                        _exit(1);
                    Success s = {w, item};
                    if (!childproc::writeAll(report[1], &s, sizeof s))
                        _exit(2);
                }
            }
            pids.push_back(pid);
            // Each writer's successor starts with fresh value names.
            nextItem[w] = first + 100000;
        }
        close(report[1]);
        usleep(static_cast<useconds_t>(pause(random)) * 1000);
        for (pid_t pid : pids)
            kill(pid, SIGKILL);
        for (pid_t pid : pids)
            EXPECT_EQ(128 + SIGKILL, childproc::waitChild(pid)) << "a writer stopped by itself";
        Success s;
        while (childproc::readAll(report[0], &s, sizeof s)) {
            reported.push_back(s);
            ++rewrites;
        }
        close(report[0]);

        // Once a write has succeeded the registry is always there. (On a
        // loaded machine the first round may end before any write did.)
        if (rewrites > 0) {
            ASSERT_TRUE(root.exists(kRegistryFile)) << "round " << round;
        }
    }
    ASSERT_GE(rewrites, 50) << "too few rewrites to mean anything";
    RecordProperty("rewrites", rewrites);
    RecordProperty("rounds", round);

    // Recovery: the next write succeeds, whatever the killed writers left.
    int32_t one = 1;
    ASSERT_EQ(0u, SetRegData("Killed\\Recovery=Done", &one, sizeof one));

    size_t missing = 0;
    for (const Success& s : reported) {
        int32_t value = -1;
        ErrorType err = GetRegData(killedKey(s.writer, s.item).c_str(), &value, sizeof value);
        if (err != 0 || value != s.item) {
            if (++missing <= 5) {
                ADD_FAILURE() << killedKey(s.writer, s.item) << ": error " << err << ", value " << value;
            }
        }
    }
    EXPECT_EQ(0u, missing) << "of " << reported.size() << " reported writes";
    EXPECT_FALSE(root.exists(kRegistryTemp));
}

}   // namespace
