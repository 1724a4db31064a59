/*
 * Checks the shared event log from the caller's side: records are written through the library and
 * read back by row, by id and through named cursors, first in one process and then in forked
 * writers and readers. Some tests edit the log's own files between calls, tearing, shortening,
 * removing or linking them, and then check which records survive and that the log still takes the
 * next one. Others measure cost, through the counters of bytes read and locks taken and through
 * file marks. The helpers tie content to position, so that a lost, reordered or mixed-up record
 * shows in a comparison.
 */
#include "qxevtapi.h"
#include "qxevtsim.h"
#include "qxtest.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <map>
#include <memory>
#include <signal.h>
#include <atomic>
#include <chrono>
#include <sys/mman.h>
#include <sys/stat.h>
#include <ctime>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

namespace {

// The zeroed record leaves recordId and timestamp at 0, so unless a test sets a time the library
// stamps the record with the current one. The second and third event data bytes stay 0 as well.
Sel makeSel(uint8_t sensorType, uint8_t sensorNumber, uint8_t trigger, uint8_t data1)
{
    Sel s;
    memset(&s, 0, sizeof s);
    s.recordType = 2;
    s.generatorId = 0x20;
    s.eventVersion = 3;
    s.sensorType = sensorType;
    s.sensorNumber = sensorNumber;
    s.eventTrigger = trigger;
    s.eventData1 = data1;
    return s;
}

// Rows that answer an error are left out without a word, so tests compare the size of the result
// with the number of records they expect. An empty result can mean an empty log or a failed count.
std::vector<EvtStruct> readAll()
{
    std::vector<EvtStruct> all;
    int count = 0;
    if (QXEL_GetNumberOfEvents(&count) != 0)
        return all;
    for (int row = 0; row < count; ++row) {
        EvtStruct e;
        if (QXEL_ReadEventLogEntry(row, &e) == 0)
            all.push_back(e);
    }
    return all;
}

// Runs body in a child process and returns its exit status.
template <class F>
int inChild(F body)
{
    // The child must leave through _exit: returning would carry on with the remaining tests in a
    // second process, and exit would flush stdio buffers copied from the parent.
    pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = -1;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives 100, which differs from the 0 and 1 the body returns. If
    // waitpid fails, status keeps its -1, which does not count as a normal exit, so the result is
    // 100 too.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

class EventLogTest : public ::testing::Test {
protected:
    // gtest builds a new fixture object for every test, so each one gets a root of its own. The
    // tests rely on that: they expect an empty log and ids that start at 1.
    qxtest::FixtureRoot root;
};

TEST_F(EventLogTest, EmptyLogHasNothingToRead)
{
    // Both start at -1, a value no successful call may give, so a call that answers 0 without
    // storing a result is noticed.
    int count = -1, freeSlots = -1;
    ASSERT_EQ(QXEL_GetNumberOfEvents(&count), 0);
    ASSERT_EQ(QXEL_GetFreeSpace(&freeSlots), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(freeSlots, QXEL_CAPACITY);
    EvtStruct e;
    // Starts at 0, which is not the end marker, so the marker seen below must have been stored by
    // the failed call. A walk that tests only the next id depends on this to stop.
    int next = 0;
    EXPECT_EQ(QXEL_ReadEvent(0, &next, &e), QXEL_ERR_NOT_FOUND);
    EXPECT_EQ(next, QXEL_LAST_RECORD_ID);
    EXPECT_EQ(QXEL_ReadEventLogEntry(0, &e), QXEL_ERR_NOT_FOUND);
    EXPECT_EQ(QXEL_ReadNextUnseenEvent(&e, "qxpfmsvc.cfg"), QXEL_ERR_NOT_FOUND);
}

TEST_F(EventLogTest, CallerIdAndTimeStampNeverOverwriteARecord)
{
    Sel first = makeSel(0x01, 0x30, 0x01, 0x07);
    first.timestamp = 1000000;
    ASSERT_EQ(QXEL_WriteEvent(&first, "first"), 0);
    EvtStruct e;
    ASSERT_EQ(QXEL_ReadEventLogEntry(0, &e), 0);
    uint16_t firstId = e.selEntry.recordId;
    // The unary plus makes a temporary of the value. gtest takes its arguments by reference, and a
    // reference cannot be bound to a field of several bytes in a packed struct; one-byte fields
    // such as sensorType need no plus.
    EXPECT_EQ(+e.selEntry.timestamp, 1000000u);   // a caller's time stamp is kept

    // A second record that carries the first one's id (as a record read from
    // the log and written back does) is appended under an id of its own.
    Sel second = makeSel(0x02, 0x40, 0x01, 0x09);
    second.recordId = firstId;
    // The second record has time stamp 0, so the library fills in the time. Clock readings before
    // and after the write bracket the value, which holds even if the second changes during the
    // call.
    time_t before = time(nullptr);
    ASSERT_EQ(QXEL_WriteEvent(&second, nullptr), 0);
    time_t after = time(nullptr);

    std::vector<EvtStruct> all = readAll();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(+all[0].selEntry.recordId, firstId);
    EXPECT_EQ(all[0].selEntry.sensorType, 0x01);
    EXPECT_STREQ(all[0].szAddString, "first");
    EXPECT_NE(+all[1].selEntry.recordId, firstId);
    // Id 0 asks QXEL_ReadEvent for the oldest record, so a record that carried it could not be
    // addressed by its id.
    EXPECT_NE(+all[1].selEntry.recordId, 0);
    EXPECT_EQ(all[1].selEntry.sensorType, 0x02);
    EXPECT_STREQ(all[1].szAddString, "");
    EXPECT_GE(static_cast<time_t>(all[1].selEntry.timestamp), before);
    EXPECT_LE(static_cast<time_t>(all[1].selEntry.timestamp), after);
    EXPECT_EQ(+second.recordId, firstId);   // the caller's record is left alone
}

TEST_F(EventLogTest, ReadByIdWalksToTheEndMarker)
{
    for (int i = 0; i < 3; ++i) {
        // Sensor numbers 0x50, 0x51 and 0x52 record the order of writing for the walk below.
        Sel s = makeSel(0x04, static_cast<uint8_t>(0x50 + i), 0x01, 0x02);
        ASSERT_EQ(QXEL_WriteEvent(&s, nullptr), 0);
    }
    std::vector<EvtStruct> rows = readAll();
    ASSERT_EQ(rows.size(), 3u);

    // The walk of the parse-log agent: the next id is stored over the current one.
    std::vector<int> walked;
    int id = 0;
    // The limit of 10 steps ends the loop should the end marker never come; the size check after
    // it then fails instead of the test hanging.
    while (id != QXEL_LAST_RECORD_ID && walked.size() < 10) {
        EvtStruct e;
        ASSERT_EQ(QXEL_ReadEvent(id, &id, &e), 0);
        walked.push_back(e.selEntry.recordId);
        // Runs after the push, so the size less one is the index of the record just read: on the
        // first step the size is 1 and 0x50 is expected, on the third 0x52.
        EXPECT_EQ(e.selEntry.sensorNumber, 0x50 + walked.size() - 1);
    }
    ASSERT_EQ(walked.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(walked[i], +rows[i].selEntry.recordId);

    EvtStruct e;
    int next = 0;
    // In a fresh log the three ids are 1, 2 and 3, so this asks for 103, an id not handed out yet.
    EXPECT_EQ(QXEL_ReadEvent(+rows[2].selEntry.recordId + 100, &next, &e), QXEL_ERR_NOT_FOUND);
    EXPECT_EQ(next, QXEL_LAST_RECORD_ID);
    // Rows -1 and 3 lie just outside the valid range 0 to 2. Both count as a missing record, not
    // as a refused argument.
    EXPECT_EQ(QXEL_ReadEventLogEntry(-1, &e), QXEL_ERR_NOT_FOUND);
    EXPECT_EQ(QXEL_ReadEventLogEntry(3, &e), QXEL_ERR_NOT_FOUND);
}

TEST_F(EventLogTest, FullLogRefusesWritesAndKeepsItsRecords)
{
    Sel s = makeSel(0x01, 0x30, 0x01, 0x07);
    for (int i = 0; i < QXEL_CAPACITY; ++i)
        ASSERT_EQ(QXEL_WriteEvent(&s, "fill"), 0) << "record " << i;
    int freeSlots = -1, count = -1;
    ASSERT_EQ(QXEL_GetFreeSpace(&freeSlots), 0);
    EXPECT_EQ(freeSlots, 0);

    {
        // The inner block limits the capture to the one refused write. The last line logged during
        // it has to be a warning of the daemon facility.
        qxtest::LogCapture capture;
        EXPECT_EQ(QXEL_WriteEvent(&s, "one too many"), QXEL_ERR_FULL);
        ASSERT_FALSE(capture.lines().empty());
        EXPECT_EQ(capture.lines().back().first, LOG_WARNING | LOG_DAEMON);
    }
    ASSERT_EQ(QXEL_GetNumberOfEvents(&count), 0);
    EXPECT_EQ(count, QXEL_CAPACITY);
    // The newest row must still hold the text of the fill, which shows that the refused write did
    // not replace the last record.
    EvtStruct last;
    ASSERT_EQ(QXEL_ReadEventLogEntry(QXEL_CAPACITY - 1, &last), 0);
    EXPECT_STREQ(last.szAddString, "fill");

    ASSERT_EQ(QXEL_ClearEventLog(), 0);
    ASSERT_EQ(QXEL_GetFreeSpace(&freeSlots), 0);
    EXPECT_EQ(freeSlots, QXEL_CAPACITY);
    // A write after the clear shows that the full state does not outlast the records.
    EXPECT_EQ(QXEL_WriteEvent(&s, nullptr), 0);
}

TEST_F(EventLogTest, ClearStoresTheEraseTimeAndIdsStayUnique)
{
    // Filled with other values than 0, so that the zeros expected next must come from the call.
    unsigned char stamp[4] = {1, 2, 3, 4};
    ASSERT_EQ(QXEL_GetEraseTime(stamp), 0);
    // The OR of the four bytes is 0 only when every one of them is 0.
    EXPECT_EQ(stamp[0] | stamp[1] | stamp[2] | stamp[3], 0);

    Sel s = makeSel(0x01, 0x30, 0x01, 0x07);
    ASSERT_EQ(QXEL_WriteEvent(&s, nullptr), 0);
    EvtStruct before;
    ASSERT_EQ(QXEL_ReadEventLogEntry(0, &before), 0);
    time_t t0 = time(nullptr);
    ASSERT_EQ(QXEL_ClearEventLog(), 0);
    ASSERT_EQ(QXEL_GetEraseTime(stamp), 0);
    // Puts the little-endian bytes together whatever the byte order of the machine: 78 56 34 12
    // (hex) gives 0x12345678. The top byte is cast first because it would otherwise be shifted as
    // a signed int, and a value of 0x80 or more would reach the sign bit.
    uint32_t erased = stamp[0] | stamp[1] << 8 | stamp[2] << 16 | static_cast<uint32_t>(stamp[3]) << 24;
    EXPECT_GE(static_cast<time_t>(erased), t0);
    EXPECT_LE(static_cast<time_t>(erased), time(nullptr));

    ASSERT_EQ(QXEL_WriteEvent(&s, nullptr), 0);
    EvtStruct after;
    ASSERT_EQ(QXEL_ReadEventLogEntry(0, &after), 0);
    // Both records were at row 0 of their log, yet the ids differ. An id reused after a clear
    // would let a caller that kept the old one read an unrelated record.
    EXPECT_NE(+after.selEntry.recordId, +before.selEntry.recordId);
}

TEST_F(EventLogTest, ConcurrentWritersLoseNoRecord)
{
    // 4 writers of 40 records make 160, well below the capacity of 512, so no write may be refused
    // for lack of room.
    const int writers = 4, perWriter = 40;
    std::vector<pid_t> pids;
    for (int w = 0; w < writers; ++w) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < perWriter; ++i) {
                // The sensor number holds the writer and the first data byte its step, from which
                // the parent rebuilds each writer's order.
                Sel s = makeSel(0x01, static_cast<uint8_t>(w), 0x01, static_cast<uint8_t>(i));
                std::string text = "writer " + std::to_string(w) + " record " + std::to_string(i);
                // A gtest failure inside the child would not reach the parent's result, so the
                // child reports through its exit status.
                if (QXEL_WriteEvent(&s, text.c_str()) != 0)
                    _exit(1);
            }
            _exit(0);
        }
        pids.push_back(pid);
    }
    // All writers have to end before the log is read, or the count would be taken while records
    // are still arriving.
    for (pid_t pid : pids) {
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    std::vector<EvtStruct> all = readAll();
    ASSERT_EQ(all.size(), static_cast<size_t>(writers * perWriter));
    std::set<uint16_t> ids;
    std::set<std::string> texts;
    // Starts at -1 so that step 0 of each writer passes the strictly greater test below.
    std::vector<int> lastOfWriter(writers, -1);
    for (const EvtStruct& e : all) {
        ids.insert(e.selEntry.recordId);
        texts.insert(e.szAddString);
        // Each writer's records appear in the order it wrote them.
        int w = e.selEntry.sensorNumber, i = e.selEntry.eventData1;
        // Writers may interleave freely, so only the order within one writer is checked. Steps 0,
        // 1, 2 of writer 2 may be separated by records of others, but a 1 after a 2 fails.
        EXPECT_GT(i, lastOfWriter[w]);
        lastOfWriter[w] = i;
    }
    // A set keeps one copy of equal values, so equal sizes prove that no id and no text occurs
    // twice. The two ids with a special meaning, 0 and the end marker, must not have been handed
    // out.
    EXPECT_EQ(ids.size(), all.size());
    EXPECT_EQ(texts.size(), all.size());
    EXPECT_EQ(ids.count(0), 0u);
    EXPECT_EQ(ids.count(QXEL_LAST_RECORD_ID), 0u);
}

TEST_F(EventLogTest, CursorsPersistAcrossProcessesAndResetOnClear)
{
    for (int i = 0; i < 4; ++i) {
        // The first data byte numbers the records 0 to 3, so each later read can tell how far the
        // cursor has come.
        Sel s = makeSel(0x0C, 0x80, 0x6F, static_cast<uint8_t>(i));
        ASSERT_EQ(QXEL_WriteEvent(&s, nullptr), 0);
    }
    // A first process takes two records and ends.
    EXPECT_EQ(inChild([] {
                  EvtStruct e;
                  for (int i = 0; i < 2; ++i)
                      if (QXEL_ReadNextUnseenEvent(&e, "qxsdnsvc.cfg") != 0 || e.selEntry.eventData1 != i)
                          return 1;
                  return 0;
              }),
              0);
    // The next process under the same name goes on from there.
    EvtStruct e;
    ASSERT_EQ(QXEL_ReadNextUnseenEvent(&e, "qxsdnsvc.cfg"), 0);
    EXPECT_EQ(e.selEntry.eventData1, 2);
    ASSERT_EQ(QXEL_ReadNextUnseenEvent(&e, "qxsdnsvc.cfg"), 0);
    EXPECT_EQ(e.selEntry.eventData1, 3);
    EXPECT_EQ(QXEL_ReadNextUnseenEvent(&e, "qxsdnsvc.cfg"), QXEL_ERR_NOT_FOUND);

    // Another name has a cursor of its own and starts at the oldest record.
    ASSERT_EQ(QXEL_ReadNextUnseenEvent(&e, "qxsftsvc.cfg"), 0);
    EXPECT_EQ(e.selEntry.eventData1, 0);

    ASSERT_EQ(QXEL_ClearEventLog(), 0);
    // The cleared log is empty, so nothing is left under this name although its cursor had moved
    // past four records before.
    EXPECT_EQ(QXEL_ReadNextUnseenEvent(&e, "qxsdnsvc.cfg"), QXEL_ERR_NOT_FOUND);
    Sel s = makeSel(0xC9, 0x00, 0x6F, 0x07);
    ASSERT_EQ(QXEL_WriteEvent(&s, nullptr), 0);
    // The first two names had cursors before the clear and the third was never used. All three
    // must get the one new record, once each.
    for (const char* name : {"qxsdnsvc.cfg", "qxsftsvc.cfg", "eventlog-qxevttrapd.cfg"}) {
        ASSERT_EQ(QXEL_ReadNextUnseenEvent(&e, name), 0) << name;
        EXPECT_EQ(e.selEntry.sensorType, 0xC9) << name;
        EXPECT_EQ(QXEL_ReadNextUnseenEvent(&e, name), QXEL_ERR_NOT_FOUND) << name;
    }
}

TEST_F(EventLogTest, RefusedBookmarkNames)
{
    Sel s = makeSel(0x01, 0x30, 0x01, 0x07);
    // With a record in the log, a name wrongly accepted would answer 0, so the refusals below
    // cannot come from an empty log.
    ASSERT_EQ(QXEL_WriteEvent(&s, nullptr), 0);
    EvtStruct e;
    for (const std::string& name :
         {std::string(""), std::string("two words"), std::string("line\nfeed"), std::string(129, 'a')})
        EXPECT_EQ(QXEL_ReadNextUnseenEvent(&e, name.c_str()), QXEL_ERR_INVALID) << name;
    EXPECT_EQ(QXEL_ReadNextUnseenEvent(&e, nullptr), QXEL_ERR_INVALID);
    // 128 characters is the longest name allowed; the loop above refuses 129.
    EXPECT_EQ(QXEL_ReadNextUnseenEvent(&e, std::string(128, 'a').c_str()), 0);
}

TEST_F(EventLogTest, TornTailLosesNoEarlierRecord)
{
    Sel s = makeSel(0x01, 0x30, 0x01, 0x07);
    ASSERT_EQ(QXEL_WriteEvent(&s, "one"), 0);
    ASSERT_EQ(QXEL_WriteEvent(&s, "two"), 0);
    // A writer that died in the middle of an append.
    std::string data = qxtest::readFile(qxevtsim::recordFile());
    // The file already has room for all 512 records, 1024 + 512 * 288 = 148480 bytes, so the 100
    // copied bytes, less than one record, lie behind the last record's place.
    qxtest::writeFile(qxevtsim::recordFile(), data + data.substr(qxevtsim::RECORDS_START, 100));

    std::vector<EvtStruct> all = readAll();
    ASSERT_EQ(all.size(), 2u);
    ASSERT_EQ(QXEL_WriteEvent(&s, "three"), 0);
    all = readAll();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_STREQ(all[0].szAddString, "one");
    EXPECT_STREQ(all[1].szAddString, "two");
    EXPECT_STREQ(all[2].szAddString, "three");

    // A damaged record in the middle costs that record only.
    data = qxtest::readFile(qxevtsim::recordFile());
    // The offset is 1024 + 288 + 40 = 1352, which is 40 bytes into row 1, the record "two". XOR
    // with a value other than 0 changes the byte whatever it held.
    data[qxevtsim::RECORDS_START + qxevtsim::RECORD_SIZE + 40] ^= 0x55;
    qxtest::writeFile(qxevtsim::recordFile(), data);
    all = readAll();
    // readAll leaves out a row that cannot be read, so the damaged record shows as a smaller size
    // while both its neighbours remain.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_STREQ(all[0].szAddString, "one");
    EXPECT_STREQ(all[1].szAddString, "three");
}

// What one call of each kind reads from the log's files, over a full log:
// the header and the record it asks for, never the rest of the log.
TEST_F(EventLogTest, EachReadCostsTheHeaderAndOneRecord)
{
    Sel s = makeSel(0x01, 0x30, 0x01, 0x07);
    for (int i = 0; i < QXEL_CAPACITY; ++i) {
        std::string text = "record " + std::to_string(i);
        ASSERT_EQ(QXEL_WriteEvent(&s, text.c_str()), 0);
    }
    EvtStruct e;
    ASSERT_EQ(QXEL_ReadEventLogEntry(300, &e), 0);
    int id300 = e.selEntry.recordId;
    ASSERT_EQ(QXEL_ReadNextUnseenEvent(&e, "qxsdnsvc.cfg"), 0);   // the bookmark exists from here on

    // Two header slots and one record, with room for a few bookmarks.
    const unsigned long long oneCall = qxevtsim::RECORDS_START + qxevtsim::RECORD_SIZE + 4 * 256;
    // Pairs a call with a label, so that all kinds of read go through the same measurement and a
    // failure names the one that read too much.
    struct Call {
        const char* what;
        std::function<int()> run;
    };
    // The lambdas below capture these by reference, so they are declared ahead of the table that
    // holds the calls.
    int n = 0, next = 0;
    unsigned char stamp[4];
    const Call calls[] = {
        {"count", [&] { return QXEL_GetNumberOfEvents(&n); }},
        {"free space", [&] { return QXEL_GetFreeSpace(&n); }},
        {"erase time", [&] { return QXEL_GetEraseTime(stamp); }},
        {"row 300", [&] { return QXEL_ReadEventLogEntry(300, &e); }},
        {"newest row", [&] { return QXEL_ReadEventLogEntry(QXEL_CAPACITY - 1, &e); }},
        {"id of row 300", [&] { return QXEL_ReadEvent(id300, &next, &e); }},
        {"unseen", [&] { return QXEL_ReadNextUnseenEvent(&e, "qxsdnsvc.cfg"); }},
    };
    for (const Call& c : calls) {
        // The counter only grows over the life of the process, so the cost of one call is a
        // difference. The bound is 1024 + 288 + 1024 = 2336 bytes against 148480 for the whole
        // file, so a call that scanned the log would go far beyond it.
        unsigned long long before = qxevtsim::bytesRead();
        EXPECT_EQ(c.run(), 0) << c.what;
        EXPECT_LE(qxevtsim::bytesRead() - before, oneCall) << c.what;
    }
    ASSERT_EQ(QXEL_ReadEvent(id300, &next, &e), 0);
    EXPECT_STREQ(e.szAddString, "record 300");
    // Ids in a fresh log are consecutive: row 300 has id 301 and names 302 as the next.
    EXPECT_EQ(next, id300 + 1);

    // A walk by id, as the parse-log agents do, reads each record once.
    unsigned long long before = qxevtsim::bytesRead();
    int walked = 0;
    // The condition lets one step more than the capacity through, so a walk that misses its end
    // marker stops with 513 steps and fails the check below.
    for (int id = 0; id != QXEL_LAST_RECORD_ID && walked <= QXEL_CAPACITY; ++walked)
        ASSERT_EQ(QXEL_ReadEvent(id, &id, &e), 0);
    EXPECT_EQ(walked, QXEL_CAPACITY);
    EXPECT_LE(qxevtsim::bytesRead() - before, QXEL_CAPACITY * oneCall);
}

// A record whose every field says which append it was: the writer's k-th
// append of a fresh log gets serial k, hence id k.
Sel numbered(uint32_t k)
{
    // Spreads the low 24 bits of the serial over three fields. For 300, which is 0x12C, the sensor
    // number is 0x2C, the trigger 0x01 and the data byte 0x00.
    return makeSel(0x01, static_cast<uint8_t>(k), static_cast<uint8_t>(k >> 8), static_cast<uint8_t>(k >> 16));
}

// Empty when e is the k-th append as numbered() wrote it.
std::string wrongRecord(const EvtStruct& e)
{
    // Takes the serial from the record's own id, so the content is checked against the id that
    // came with it. This holds only when one writer fills a fresh log with serials from 1 on;
    // clearing is allowed, since ids go on afterwards.
    uint32_t k = e.selEntry.recordId;
    const Sel want = numbered(k);
    std::string text = "record " + std::to_string(k);
    if (e.selEntry.sensorType != want.sensorType || e.selEntry.sensorNumber != want.sensorNumber ||
        e.selEntry.eventTrigger != want.eventTrigger || e.selEntry.eventData1 != want.eventData1 ||
        text != e.szAddString)
        return "id " + std::to_string(k) + " holds \"" + e.szAddString + "\"";
    return "";
}

// Readers in other processes walk the log while a writer appends and
// clears: every record they get is whole and the one its id names, and a
// walk never goes back.
TEST_F(EventLogTest, ReadersBesideAWriterNeverSeeATornOrWrongRecord)
{
    // On a file system in memory the writer's syncs cost nothing, so that it
    // rewrites the rows of a cleared log while readers are still on them.
    std::unique_ptr<qxtest::FixtureRoot> inMemory;
    struct stat shm;
    // Where /dev/shm is missing or not writable, the test runs on the fixture's own root.
    if (stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) && access("/dev/shm", W_OK) == 0) {
        const char* tmp = getenv("TMPDIR");
        // Kept as a copy, since setenv may invalidate the pointer that getenv returned.
        std::string saved = tmp != nullptr ? tmp : "";
        setenv("TMPDIR", "/dev/shm", 1);
        // Made before the forks, so that readers and writer share one environment. TMPDIR is put
        // back, or unset if it was not set, as soon as the root exists.
        inMemory.reset(new qxtest::FixtureRoot());
        if (tmp != nullptr)
            setenv("TMPDIR", saved.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

    // Lives in memory shared by parent and children. done tells the readers to stop, recordsRead
    // shows that they had work, and failure carries a text that an exit status cannot.
    struct Shared {
        std::atomic<int> done;
        std::atomic<long> recordsRead;
        char failure[256];
    };
    void* mem = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    // Built in the mapping before any fork, with both counters at 0 and an empty text, so the
    // children start from a finished object.
    Shared* shared = new (mem) Shared();
    // Returns 1, so a reader can store its reason and leave with a failing exit status in a single
    // return statement.
    auto fail = [shared](const std::string& what) {
        snprintf(shared->failure, sizeof shared->failure, "%s", what.c_str());
        return 1;
    };

    const int readers = 4;
    std::vector<pid_t> pids;
    for (int i = 0; i < readers; ++i) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The body is a lambda called on the spot, so that a return from inside the nested
            // loops becomes the exit status of the child.
            _exit([&] {
                while (shared->done.load() == 0) {
                    // Each walk starts again at the oldest record. 0 is below every real id, so
                    // the first record always passes the order check.
                    int id = 0, previous = 0;
                    EvtStruct e;
                    for (int steps = 0; id != QXEL_LAST_RECORD_ID && steps <= QXEL_CAPACITY; ++steps) {
                        int rc = QXEL_ReadEvent(id, &id, &e);
                        // A clear between two steps removes the record the walk wanted next, so
                        // this answer is legitimate. The reader goes on with the count below and
                        // then starts a new walk.
                        if (rc == QXEL_ERR_NOT_FOUND)
                            break;   // cleared under the walk
                        if (rc != 0)
                            return fail("read by id answered " + std::to_string(rc));
                        std::string wrong = wrongRecord(e);
                        if (!wrong.empty())
                            return fail(wrong);
                        // Ids grow across clears too: if a clear removes ids up to 6, the rows are
                        // filled again from 7 on. A walk that meets such records must still see
                        // rising ids, so an equal or smaller one is an error.
                        if (e.selEntry.recordId <= previous)
                            return fail("walk went from id " + std::to_string(previous) + " to " +
                                        std::to_string(e.selEntry.recordId));
                        previous = e.selEntry.recordId;
                        ++shared->recordsRead;
                    }
                    int count = -1;
                    if (QXEL_GetNumberOfEvents(&count) != 0 || count < 0 || count > QXEL_CAPACITY)
                        return fail("count " + std::to_string(count));
                    if (count > 0) {
                        // The count may be out of date by now, because the writer can clear the
                        // log between the two calls. A missing row is therefore accepted, but a
                        // row that is returned has to be whole.
                        int rc = QXEL_ReadEventLogEntry(count - 1, &e);
                        if (rc == 0 && !wrongRecord(e).empty())
                            return fail(wrongRecord(e));
                        if (rc != 0 && rc != QXEL_ERR_NOT_FOUND)
                            return fail("read by row answered " + std::to_string(rc));
                    }
                }
                return 0;
            }());
        }
        pids.push_back(pid);
    }

    // Short rounds: every clear has the next appends rewrite the rows the
    // readers walk. Bounded in time, and below the ids' wrap (ids are k).
    uint32_t k = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    // At most 10000 rounds of 6 appends give 60000 ids, below the end marker 65535, so serial and
    // id stay equal throughout.
    for (int round = 0; round < 10000 && std::chrono::steady_clock::now() < until; ++round) {
        for (int i = 0; i < 6; ++i) {
            // Raised before use, so the first append has serial 1, the first id of a fresh log.
            ++k;
            Sel s = numbered(k);
            ASSERT_EQ(QXEL_WriteEvent(&s, ("record " + std::to_string(k)).c_str()), 0);
        }
        ASSERT_EQ(QXEL_ClearEventLog(), 0);
    }
    // Set after the last clear, so the readers are at work for the whole of the writing. Each one
    // looks at it between walks and then ends by itself.
    shared->done = 1;
    for (pid_t pid : pids) {
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shared->failure;
    }
    // Without this the test would also pass if the readers had found an empty log every time.
    EXPECT_GT(shared->recordsRead.load(), 0);   // the readers did read beside the writer
    munmap(mem, sizeof(Shared));
}

// Reading takes no lock: a walk over a full log goes on while another
// process holds the writers' lock.
TEST_F(EventLogTest, ReadsGoOnWhileAWriterHoldsTheLock)
{
    for (uint32_t k = 1; k <= QXEL_CAPACITY; ++k) {
        Sel s = numbered(k);
        ASSERT_EQ(QXEL_WriteEvent(&s, ("record " + std::to_string(k)).c_str()), 0);
    }
    // The child sends one byte through ready once it has tried the lock. It then waits on release,
    // which the parent ends by closing its writing end.
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        close(ready[0]);
        // The child has to close its own copy of this end, or its read on release would never see
        // the end of the pipe.
        close(release[1]);
        // Opened for writing as well, because fcntl grants a write lock only on a descriptor open
        // for writing. The appends above have taken this lock, so the file exists.
        int fd = open(qxevtsim::lockFile().c_str(), O_RDWR);
        struct flock fl;
        // A start and a length of 0 make the lock cover the whole file.
        memset(&fl, 0, sizeof fl);
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        // F_SETLK fails at once instead of waiting, so the parent gets a clear yes or no. The lock
        // is held in another process because fcntl locks never conflict within the process that
        // owns them.
        char c = fd >= 0 && fcntl(fd, F_SETLK, &fl) == 0 ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1)
            _exit(1);
        (void)!read(release[0], &c, 1);   // until the parent closes its end
        _exit(0);
    }
    // With its own copy closed, the parent's read returns 0 bytes if the child dies before
    // writing, instead of blocking for ever.
    close(ready[1]);
    close(release[0]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');

    auto started = std::chrono::steady_clock::now();
    // The 512 appends took locks of their own, so the count is noted here and compared after the
    // reads.
    unsigned long long locks = qxevtsim::locksTaken();
    int count = 0, freeSlots = -1, walked = 0;
    unsigned char stamp[4];
    EXPECT_EQ(QXEL_GetNumberOfEvents(&count), 0);
    EXPECT_EQ(QXEL_GetFreeSpace(&freeSlots), 0);
    EXPECT_EQ(QXEL_GetEraseTime(stamp), 0);
    EXPECT_EQ(count, QXEL_CAPACITY);
    EXPECT_EQ(freeSlots, 0);
    EvtStruct e;
    for (int id = 0; id != QXEL_LAST_RECORD_ID && walked <= QXEL_CAPACITY; ++walked) {
        ASSERT_EQ(QXEL_ReadEvent(id, &id, &e), 0) << "step " << walked;
        ASSERT_EQ(wrongRecord(e), "");
    }
    EXPECT_EQ(walked, QXEL_CAPACITY);
    ASSERT_EQ(QXEL_ReadEventLogEntry(QXEL_CAPACITY - 1, &e), 0);
    EXPECT_EQ(+e.selEntry.recordId, QXEL_CAPACITY);
    EXPECT_EQ(qxevtsim::locksTaken(), locks);
    // The holder lets go only after this point, so a read that waited for the lock would overrun
    // the limit or hang.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));

    // The failure switch still holds for reads.
    close(release[1]);
    int status = -1;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    ASSERT_EQ(qxevtsim::setFailure(qxevtsim::FAIL_READ), 0);
    EXPECT_EQ(QXEL_ReadEventLogEntry(0, &e), QXEL_ERR_SIMULATED);
    EXPECT_EQ(QXEL_GetNumberOfEvents(&count), QXEL_ERR_SIMULATED);
    ASSERT_EQ(qxevtsim::setFailure(qxevtsim::FAIL_NONE), 0);
    EXPECT_EQ(QXEL_ReadEventLogEntry(0, &e), 0);
    close(ready[0]);
}

// A reader that has the log mapped follows a log file that was removed and
// made anew, and one left shorter than the whole log (as written before the
// file kept room for every record) is read whole and given its full size.
TEST_F(EventLogTest, ReadersFollowAReplacedOrShortLogFile)
{
    Sel s = makeSel(0x01, 0x30, 0x01, 0x07);
    for (const char* text : {"one", "two", "three"})
        ASSERT_EQ(QXEL_WriteEvent(&s, text), 0);
    ASSERT_EQ(readAll().size(), 3u);

    // readAll has just used the old file, and a map of a removed file stays readable. A count of 0
    // shows that the reader noticed the removal and did not answer from the old records.
    ASSERT_EQ(unlink(qxevtsim::recordFile().c_str()), 0);
    int count = -1;
    ASSERT_EQ(QXEL_GetNumberOfEvents(&count), 0);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(QXEL_WriteEvent(&s, "new"), 0);
    ASSERT_EQ(QXEL_WriteEvent(&s, "newer"), 0);
    std::vector<EvtStruct> all = readAll();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_STREQ(all[0].szAddString, "new");
    EXPECT_STREQ(all[1].szAddString, "newer");

    const off_t whole = qxevtsim::RECORDS_START + off_t(QXEL_CAPACITY) * qxevtsim::RECORD_SIZE;
    // Cuts the file to 1024 + 2 * 288 = 1600 bytes, the header slots and exactly the two records
    // written.
    ASSERT_EQ(truncate(qxevtsim::recordFile().c_str(), qxevtsim::RECORDS_START + 2 * qxevtsim::RECORD_SIZE), 0);
    all = readAll();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_STREQ(all[1].szAddString, "newer");
    struct stat st;
    ASSERT_EQ(stat(qxevtsim::recordFile().c_str(), &st), 0);
    // Nothing has been written since the cut, so it was a read that brought the file back to 1024
    // + 512 * 288 = 148480 bytes.
    EXPECT_EQ(st.st_size, whole);
    ASSERT_EQ(QXEL_WriteEvent(&s, "third"), 0);
    all = readAll();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_STREQ(all[2].szAddString, "third");
}

// What is compared before and after a cursor move: another inode means the file was replaced,
// another size that it grew or shrank, and another mtime that it was written to.
struct FileMark {
    ino_t inode;
    off_t size;
    struct timespec mtime;
};

// Keyed by the bare file name. A directory that cannot be opened gives an empty map.
std::map<std::string, FileMark> stateFiles()
{
    std::map<std::string, FileMark> files;
    DIR* dir = opendir(qxevtsim::stateDir().c_str());
    if (dir == nullptr)
        return files;
    while (struct dirent* d = readdir(dir)) {
        std::string name = d->d_name;
        struct stat st;
        if (name == "." || name == ".." || stat((qxevtsim::stateDir() + "/" + name).c_str(), &st) != 0)
            continue;
        files[name] = FileMark{st.st_ino, st.st_size, st.st_mtim};
    }
    closedir(dir);
    return files;
}

bool sameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A cursor move is a small write in place: no file is replaced, grows or
// shrinks, and the records are not touched.
TEST_F(EventLogTest, CursorMoveRewritesNoFile)
{
    Sel s = makeSel(0x01, 0x30, 0x01, 0x07);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(QXEL_WriteEvent(&s, nullptr), 0);
    EvtStruct e;
    // Both names are used once before the files are noted, so the call measured later moves an
    // existing cursor and creates none.
    ASSERT_EQ(QXEL_ReadNextUnseenEvent(&e, "eventlog-qxevttrapd.cfg"), 0);
    ASSERT_EQ(QXEL_ReadNextUnseenEvent(&e, "qxpfmsvc.cfg"), 0);

    std::map<std::string, FileMark> before = stateFiles();
    struct timespec pause = {0, 20 * 1000 * 1000};   // beyond the file system's time stamp granularity
    nanosleep(&pause, nullptr);
    ASSERT_EQ(QXEL_ReadNextUnseenEvent(&e, "eventlog-qxevttrapd.cfg"), 0);
    EXPECT_EQ(e.selEntry.recordId, 2);
    std::map<std::string, FileMark> after = stateFiles();

    // Equal sizes, together with every earlier name being found again below, prove that no file
    // was added or removed.
    ASSERT_EQ(after.size(), before.size());
    int changed = 0;
    for (const auto& f : before) {
        auto it = after.find(f.first);
        ASSERT_NE(it, after.end()) << f.first;
        EXPECT_EQ(it->second.inode, f.second.inode) << f.first << " was replaced";
        EXPECT_EQ(it->second.size, f.second.size) << f.first;
        if (!sameTime(it->second.mtime, f.second.mtime))
            ++changed;
    }
    EXPECT_EQ(changed, 1);   // the bookmarks, nothing else
    // Strips the directory and the slash to get the key that stateFiles uses.
    std::string records = qxevtsim::recordFile().substr(qxevtsim::stateDir().size() + 1);
    EXPECT_TRUE(sameTime(after[records].mtime, before[records].mtime));

    // The other bookmark did not move.
    ASSERT_EQ(QXEL_ReadNextUnseenEvent(&e, "qxpfmsvc.cfg"), 0);
    // This name had read record 1 before, so it gets record 2 although the other cursor has moved
    // on.
    EXPECT_EQ(e.selEntry.recordId, 2);
}

// Writers killed at any point of an append leave a log whose every counted
// record reads back, in order, and that takes the next record.
TEST_F(EventLogTest, WriterKilledMidAppendLeavesEveryRecordReadable)
{
    // A lower bound: a killed child may have added any number of further records, but those
    // already known must never disappear.
    int written = 0;   // records known to be in the log
    for (int round = 0; round < 30; ++round) {
        int first = written;
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            Sel s = makeSel(0x01, 0x30, 0x01, 0x07);
            // Has no end of its own; the child appends until it is killed. Each text is the row
            // the record will get, which the check below compares.
            for (int i = first;; ++i) {
                std::string text = std::to_string(i);
                if (QXEL_WriteEvent(&s, text.c_str()) != 0)
                    _exit(1);
            }
        }
        // The pause runs from 0 to 2.7 ms in steps of 0.3 ms, for example 2.1 ms in round 7, so
        // that the kill hits different points of the appends.
        struct timespec pause = {0, (round % 10) * 300 * 1000};
        nanosleep(&pause, nullptr);
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // Shows that the child died from the signal; one that ended by itself had a write refused.
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round;

        int count = -1;
        ASSERT_EQ(QXEL_GetNumberOfEvents(&count), 0);
        ASSERT_GE(count, written);
        for (int row = 0; row < count; ++row) {
            EvtStruct e;
            ASSERT_EQ(QXEL_ReadEventLogEntry(row, &e), 0) << "round " << round << " row " << row;
            ASSERT_EQ(std::string(e.szAddString), std::to_string(row)) << "round " << round;
        }
        Sel s = makeSel(0x01, 0x30, 0x01, 0x07);
        // With 511 records the parent's own append would fill the log, and the next child's first
        // write would be refused. Clearing here also starts the row numbers again at 0.
        if (count >= QXEL_CAPACITY - 1) {
            ASSERT_EQ(QXEL_ClearEventLog(), 0);
            count = 0;
        }
        ASSERT_EQ(QXEL_WriteEvent(&s, std::to_string(count).c_str()), 0);
        written = count + 1;
    }
}

// A header slot torn by a crash costs at most the append it described: the
// other slot still holds the log as it was before.
TEST_F(EventLogTest, TornHeaderSlotFallsBackToThePreviousState)
{
    Sel s = makeSel(0x01, 0x30, 0x01, 0x07);
    for (const char* text : {"one", "two", "three"})
        ASSERT_EQ(QXEL_WriteEvent(&s, text), 0);
    // Each pass damages a copy of this state, so the second does not inherit the record "next"
    // that the first one appended.
    const std::string intact = qxtest::readFile(qxevtsim::recordFile());
    std::set<int> counts;
    for (int slot = 0; slot < 2; ++slot) {
        std::string data = intact;
        // Changes one byte at offset 20 of the first slot or 532 of the second, leaving the other
        // slot whole.
        data[static_cast<size_t>(slot * qxevtsim::HEADER_SLOT_SIZE + 20)] ^= 0x5A;
        qxtest::writeFile(qxevtsim::recordFile(), data);
        std::vector<EvtStruct> all = readAll();
        size_t kept = all.size();
        counts.insert(static_cast<int>(kept));
        // What remains must be the first records in their order, whether two or three of them were
        // kept.
        for (size_t i = 0; i < kept; ++i)
            EXPECT_STREQ(all[i].szAddString, i == 0 ? "one" : i == 1 ? "two" : "three");
        // The log goes on from the state it kept.
        ASSERT_EQ(QXEL_WriteEvent(&s, "next"), 0);
        all = readAll();
        ASSERT_EQ(all.size(), kept + 1);
        EXPECT_STREQ(all.back().szAddString, "next");
    }
    // The set does not depend on which of the two slots is the newer one. Two passes that kept the
    // same number would leave one member and fail.
    EXPECT_EQ(counts, (std::set<int>{2, 3}));   // the newest slot lost one append, the older none
}

TEST_F(EventLogTest, LongTextIsCutAt255Characters)
{
    Sel s = makeSel(0xD2, 0, 0x07, 0x21);
    // 400 characters exceed the field of 256 bytes, where 255 fit beside the NUL.
    std::string text(400, 'x');
    ASSERT_EQ(QXEL_WriteEvent(&s, text.c_str()), 0);
    EvtStruct e;
    ASSERT_EQ(QXEL_ReadEventLogEntry(0, &e), 0);
    EXPECT_EQ(std::string(e.szAddString), std::string(255, 'x'));
}

TEST_F(EventLogTest, FailureSwitches)
{
    Sel s = makeSel(0x01, 0x30, 0x01, 0x07);
    ASSERT_EQ(QXEL_WriteEvent(&s, nullptr), 0);
    EvtStruct e;
    int n = 0;
    unsigned char stamp[4];

    ASSERT_EQ(qxevtsim::setFailure(qxevtsim::FAIL_WRITE), 0);
    EXPECT_EQ(QXEL_WriteEvent(&s, nullptr), QXEL_ERR_SIMULATED);
    EXPECT_EQ(QXEL_ClearEventLog(), QXEL_ERR_SIMULATED);
    EXPECT_EQ(QXEL_SyncEventLog(), QXEL_ERR_SIMULATED);
    EXPECT_EQ(QXEL_SortSoftEvents(), QXEL_ERR_SIMULATED);
    // Reads go on while writes are switched to fail, and the count of 1 shows that the refused
    // append and the refused clear changed nothing.
    ASSERT_EQ(QXEL_GetNumberOfEvents(&n), 0);
    EXPECT_EQ(n, 1);

    ASSERT_EQ(qxevtsim::setFailure(qxevtsim::FAIL_READ), 0);
    EXPECT_EQ(QXEL_GetNumberOfEvents(&n), QXEL_ERR_SIMULATED);
    EXPECT_EQ(QXEL_GetFreeSpace(&n), QXEL_ERR_SIMULATED);
    EXPECT_EQ(QXEL_GetEraseTime(stamp), QXEL_ERR_SIMULATED);
    EXPECT_EQ(QXEL_ReadEventLogEntry(0, &e), QXEL_ERR_SIMULATED);
    EXPECT_EQ(QXEL_ReadEvent(0, &n, &e), QXEL_ERR_SIMULATED);
    // The end marker is stored for a simulated failure as well, so a walk ends there too.
    EXPECT_EQ(n, QXEL_LAST_RECORD_ID);
    EXPECT_EQ(QXEL_ReadNextUnseenEvent(&e, "qxpfmsvc.cfg"), QXEL_ERR_SIMULATED);
    // The switch for reads leaves writes alone; this append is the second record counted below.
    EXPECT_EQ(QXEL_WriteEvent(&s, nullptr), 0);

    ASSERT_EQ(qxevtsim::setFailure(qxevtsim::FAIL_NONE), 0);
    ASSERT_EQ(QXEL_GetNumberOfEvents(&n), 0);
    EXPECT_EQ(n, 2);
    // A failed unseen read did not move the cursor.
    ASSERT_EQ(QXEL_ReadNextUnseenEvent(&e, "qxpfmsvc.cfg"), 0);
    EXPECT_EQ(e.selEntry.sensorNumber, 0x30);
}

TEST_F(EventLogTest, LockFileThatIsASymlinkIsRefused)
{
    // The target is a regular file that exists, so following the link would work and the refusal
    // must be due to the link itself.
    std::string target = root.file("/tmp/elsewhere");
    qxtest::writeFile(target, "");
    // No log call has been made in this test yet, so the directory is created here for the link to
    // go into.
    qxtest::makeDirs(qxevtsim::stateDir());
    ASSERT_EQ(symlink(target.c_str(), qxevtsim::lockFile().c_str()), 0);
    Sel s = makeSel(0x01, 0x30, 0x01, 0x07);
    qxtest::LogCapture capture;
    EXPECT_EQ(QXEL_WriteEvent(&s, nullptr), QXEL_ERR_IO);
    EXPECT_FALSE(capture.lines().empty());
}

// One row of the conversion table: format and trigger of the record going in, then those expected
// afterwards.
struct MapCase {
    uint8_t version, trigger;
    uint8_t wantVersion, wantTrigger;
};

class MapTest : public ::testing::TestWithParam<MapCase> {};

TEST_P(MapTest, Format2To3)
{
    const MapCase& c = GetParam();
    Sel s = makeSel(0x0C, 0x81, c.trigger, 0xA3);
    s.eventVersion = c.version;
    // The fields that must not change get distinct values, so that a changed or swapped byte shows
    // in the comparison.
    s.recordId = 0x1234;
    s.timestamp = 0x01020304;
    s.eventData2 = 0x56;
    s.eventData3 = 0x78;
    // Copied after every field is set, so the expected record differs from the input in format and
    // trigger only.
    Sel want = s;
    want.eventVersion = c.wantVersion;
    want.eventTrigger = c.wantTrigger;
    ASSERT_EQ(QXEL_MapEventRecord2to3(&s), 0);
    // The struct is packed and has no padding, so comparing its 16 bytes compares exactly the
    // fields.
    EXPECT_EQ(memcmp(&s, &want, sizeof s), 0);
}

// Covers the two triggers that change, others that format 2 keeps, and records of format 1 and 3,
// which stay as they are even with trigger 0xE7.
INSTANTIATE_TEST_SUITE_P(Cases, MapTest,
                         ::testing::Values(MapCase{2, 0xE7, 3, 0x6F},                              // sensor-specific
                                           MapCase{2, 0xE8, 3, 0x70},                              // OEM
                                           MapCase{2, 0x01, 3, 0x01},                              // threshold
                                           MapCase{2, 0x07, 3, 0x07},                              // generic
                                           MapCase{2, 0xE9, 3, 0xE9}, MapCase{3, 0xE7, 3, 0xE7},   // already format 3
                                           MapCase{3, 0x6F, 3, 0x6F}, MapCase{1, 0xE7, 1, 0xE7}),
                         // The record's format and trigger: "Format2Trigger0xE7".
                         [](const ::testing::TestParamInfo<MapCase>& info) {
                             // gtest needs names that are unique and made of letters, digits and
                             // underscores. The longest possible one, with a format of three
                             // digits, has 20 characters and fits.
                             char name[32];
                             snprintf(name, sizeof name, "Format%uTrigger0x%02X", info.param.version,
                                      info.param.trigger);
                             return std::string(name);
                         });

TEST(EventLogMisc, MapRefusesNull)
{
    EXPECT_EQ(QXEL_MapEventRecord2to3(nullptr), QXEL_ERR_INVALID);
}

TEST(EventLogMisc, SdrDescriptions)
{
    EvtStruct e;
    memset(&e, 0, sizeof e);
    e.selEntry.sensorType = 0x01;
    e.selEntry.sensorNumber = 0x30;
    // 33 characters and the NUL, the 34 bytes the call requires.
    char text[QXEL_SDR_DESCRIPTION_MAX + 1];
    ASSERT_EQ(QXEL_GetSdrDescription(&e, text), 0);
    EXPECT_STREQ(text, "Baseboard Temp");
    // Same sensor type, another number: the type alone must not be enough to find a text.
    e.selEntry.sensorNumber = 0x3F;
    EXPECT_EQ(QXEL_GetSdrDescription(&e, text), QXEL_ERR_NOT_FOUND);
}

TEST(EventLogMisc, SpecFileAndWhiteSpace)
{
    // A plain TEST has no fixture, so the root is made here; the path is expected below it.
    qxtest::FixtureRoot root;
    EXPECT_EQ(std::string(GetEventSpecFile()), root.path() + "/usr/qxserver/etc/evtspec.cfg");
    char line[] = " \t key";
    // The call moves this pointer and needs its address. It skips space, tab and space and stops
    // at offset 3, the "k".
    char* p = line;
    RemoveWhiteSpace(&p);
    EXPECT_STREQ(p, "key");
}

}   // namespace
