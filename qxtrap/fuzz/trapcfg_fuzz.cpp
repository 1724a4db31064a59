// Fuzz target of the trap destination file reader. The input is the file;
// the destinations read from it must be those of a plain reading of its
// lines: comments (first character '#') and lines over the line limit give
// none, any other line with two words or more gives its first two words as
// host and community, in file order. A re-read replaces the list.
#include "fuzzroot.h"
#include "log.h"
#include "qxpaths.h"
#include "trapsend.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string trapFile;

std::vector<std::string> wordsOf(const std::string& line)
{
    std::vector<std::string> out;
    std::string word;
    for (char c : line) {
        if (strchr(" \t\r\n\f\v", c) != nullptr && c != '\0') {
            if (!word.empty())
                out.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        out.push_back(word);
    return out;
}

}   // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    trapFile = fuzzroot::make({"usr/qxserver/etc"}) + kTrapDestinationFile;
    setLogSink(fuzzroot::quietSink);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    fuzzroot::writeFile(trapFile, data, size);

    std::vector<NotifyEntry> expected;
    size_t from = 0;
    while (from < text.size()) {
        std::string line = fuzzroot::line(text, &from);
        if (line.size() > TRAP_LINE_MAX || (!line.empty() && line[0] == '#'))
            continue;
        std::vector<std::string> words = wordsOf(line);
        if (words.size() >= 2)
            expected.push_back(NotifyEntry{words[0], words[1]});
    }

    for (TrapSenderVariant variant : {TRAP_SENDER_NIC, TRAP_SENDER_EVENT}) {
        notifies.push_back(NotifyEntry{"stale", "stale"});
        parse_trap_notification_file(variant);
        if (notifies.size() != expected.size())
            abort();
        for (size_t i = 0; i < notifies.size(); ++i) {
            if (notifies[i].host != expected[i].host || notifies[i].community != expected[i].community)
                abort();
        }
    }
    notifies.clear();
    return 0;
}
