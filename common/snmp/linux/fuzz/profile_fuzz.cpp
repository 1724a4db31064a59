// Fuzz target of the profile reader and writer. Input: a section name, a
// key and a value on the first three lines, then the file's text. The
// reader searches the text in memory; the writer updates a copy of it in
// the private tree, and whatever it reports stored must read back.
#include "fileio.h"
#include "fuzzroot.h"
#include "log.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string profilePath;

}   // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    profilePath = fuzzroot::make({"etc"}) + "/etc/fuzz.ini";
    setLogSink(fuzzroot::quietSink);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t from = 0;
    // The names and the value are C strings: each ends at its first NUL.
    std::string section = fuzzroot::line(input, &from).c_str();
    std::string key = fuzzroot::line(input, &from).c_str();
    std::string value = fuzzroot::line(input, &from).c_str();
    std::string text = input.substr(from);

    // The reader over the text in memory, with a buffer of the input's size
    // and one that cuts the value short.
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    char* header = FindSectionHeader(copy.data(), section.c_str());
    if (header != nullptr) {
        std::vector<char> big(text.size() + 2, '\0');
        GetEntryKeyString(strchr(header, '\n'), key.c_str(), big.data(), static_cast<int>(big.size()));
        char small[4] = "";
        GetEntryKeyString(strchr(header, '\n'), key.c_str(), small, sizeof small);
        if (memchr(small, '\0', sizeof small) == nullptr)
            abort();
    }

    // The writer over the same text as a file.
    fuzzroot::writeFile(profilePath, text.data(), text.size());
    if (WritePrivateProfileString(section.c_str(), key.c_str(), value.c_str(), profilePath.c_str()) == 1) {
        // An empty value reads as the default, and a leading double quote
        // is the reader's to drop: the others come back as written, followed
        // by what stayed of the old line from its first CR on.
        if (!value.empty() && value[0] != '"') {
            std::vector<char> back(text.size() + value.size() + 2, '\0');
            GetPrivateProfileString(section.c_str(), key.c_str(), "", back.data(), static_cast<int>(back.size()),
                                    profilePath.c_str());
            std::string got = back.data();
            if (got.compare(0, std::string::npos, value, 0, std::string::npos) != 0 &&
                !(got.size() > value.size() && got.compare(0, value.size(), value) == 0 && got[value.size()] == '\r'))
                abort();
        }
    }
    char number[32];
    GetPrivateProfileString(section.c_str(), key.c_str(), "d", number, sizeof number, profilePath.c_str());
    GetPrivateProfileInt(section.c_str(), key.c_str(), 7, profilePath.c_str());
    return 0;
}
