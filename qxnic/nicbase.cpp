/*
 * Turns /proc/net/dev into a list of "eth" names and builds the frame-type table from it; a
 * separate helper splits a whole file into tokenized lines. While a NicDevRead lives, nicDevFile
 * and nicScanInterfaces answer from the file-level variables below, which its constructor and
 * destructor reset. Otherwise each call loads the file again.
 */
#include "nicbase.h"

#include "procnetdev.h"
#include "safefile.h"
#include "strtoken.h"

bool nicReadLines(const std::string& path, const std::string& delimiters, std::vector<StringTokenizer>& lines)
{
    lines.clear();
    std::string text;
    if (readWholeFile(path, text) != 0)
        return false;
    // Tokenizers copy when the vector grows: size it once.
    size_t count = 1;
    // An upper bound: "a\nb" counts 2 for two lines, "a\nb\n" counts 3 for two.
    for (char c : text)
        count += c == '\n';
    lines.reserve(count);
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        size_t end = nl == std::string::npos ? text.size() : nl;
        lines.emplace_back(text.substr(start, end - start), delimiters);
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
    return true;
}

int nicCheckRange(unsigned minimum, unsigned maximum, unsigned value)
{
    // The maximum is excluded, so an empty list (0, 0) rejects every index.
    return minimum <= value && value < maximum ? 0 : -1;
}

namespace {

// The request's one read: held while a NicDevRead lives.
bool scoped = false;
std::shared_ptr<const ProcNetDev> scopedFile;
// Kept apart from the pointer so that a failed read, which leaves it null, is remembered too and
// not retried within the scope.
bool scopedLoaded = false;
// The request's interface list, once it was made: each collection asks.
bool namesKnown = false;
int namesStatus = -1;
std::vector<std::string> scopedNames;

std::shared_ptr<const ProcNetDev> readDevFile()
{
    auto file = std::make_shared<ProcNetDev>();
    if (!file->load())
        return nullptr;
    return file;
}

}   // namespace

NicDevRead::NicDevRead()
{
    scoped = true;
    scopedLoaded = false;
    scopedFile.reset();
    namesKnown = false;
    scopedNames.clear();
}

NicDevRead::~NicDevRead()
{
    // The flag is cleared, not restored, so an inner NicDevRead would end the outer one's scope as
    // well.
    scoped = false;
    scopedLoaded = false;
    scopedFile.reset();
    namesKnown = false;
    scopedNames.clear();
}

std::shared_ptr<const ProcNetDev> nicDevFile()
{
    if (!scoped)
        return readDevFile();
    if (!scopedLoaded) {
        scopedFile = readDevFile();
        scopedLoaded = true;
    }
    return scopedFile;
}

namespace {

int scanDevFile(std::vector<std::string>& names)
{
    names.clear();
    std::shared_ptr<const ProcNetDev> file = nicDevFile();
    // The first two lines are headers. Three lines without an "eth" name still give 0, with an
    // empty list.
    if (!file || file->lines().size() < 3)
        return -1;
    // Only the first word of each line matters here: the counters are not
    // split at all.
    const std::vector<std::string>& lines = file->lines();
    names.reserve(lines.size() - 2);
    for (size_t i = 2; i < lines.size(); ++i) {
        std::string n = ProcNetDev::interfaceName(lines[i]);
        if (n.size() >= 3 && n.compare(0, 3, "eth") == 0)
            names.push_back(std::move(n));
    }
    return 0;
}

}   // namespace

int nicScanInterfaces(std::vector<std::string>& names)
{
    if (!scoped)
        return scanDevFile(names);
    if (!namesKnown) {
        // A failure is cached like a success: later calls get the same -1 and an empty list.
        namesStatus = scanDevFile(scopedNames);
        namesKnown = true;
    }
    names = scopedNames;
    return namesStatus;
}

void NICFrameType::updateInterfaces()
{
    // The one frame type exists even when the scan fails, then with no cards. A second call
    // without clearInterfaces would add an empty type and repeat the cards in the first.
    _data.emplace_back();
    std::vector<std::string> names;
    _error = nicScanInterfaces(names);
    for (const std::string& name : names) {
        NICFrameTypeInfo info;
        info.setInterfaceName(name);
        _data[0].push_back(info);
    }
}

void NICFrameType::clearInterfaces()
{
    for (auto& cards : _data)
        cards.clear();
    _data.clear();
}

unsigned NICFrameType::getNICIntoFrameTypeCount(unsigned frameType)
{
    _error = nicCheckRange(0, getNICFrameTypeCount(), frameType);
    return _error == 0 ? static_cast<unsigned>(_data[frameType].size()) : 0;
}

unsigned NICFrameType::getNICFrameTypeIndex(unsigned index)
{
    _error = nicCheckRange(0, getNICFrameTypeCount(), index);
    return _error == 0 ? index : static_cast<unsigned>(-1);
}

unsigned NICFrameType::getNICCardIndex(unsigned index)
{
    unsigned cards = _data.empty() ? 0 : static_cast<unsigned>(_data[0].size());
    _error = nicCheckRange(0, cards, index);
    return _error == 0 ? index : static_cast<unsigned>(-1);
}

std::string NICFrameType::getInterfaceName(unsigned frameType, unsigned card)
{
    // The frame type is checked first because the card check already indexes _data with it.
    _error = nicCheckRange(0, getNICFrameTypeCount(), frameType);
    if (_error == 0)
        _error = nicCheckRange(0, static_cast<unsigned>(_data[frameType].size()), card);
    return _error == 0 ? _data[frameType][card].getInterfaceName() : std::string();
}

// Takes the card before the frame type, the reverse of getInterfaceName; both are unsigned, so the
// compiler accepts a swap.
std::string NICFrameType::getFrameTypeString(unsigned card, unsigned frameType)
{
    _error = nicCheckRange(0, getNICFrameTypeCount(), frameType);
    if (_error == 0)
        _error = nicCheckRange(0, static_cast<unsigned>(_data[frameType].size()), card);
    if (_error != 0)
        return std::string();
    std::string name = _data[frameType][card].getInterfaceName();
    return name.compare(0, 3, "eth") == 0 ? "Ethernet 802.3" : "Unknown";
}
