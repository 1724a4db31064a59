// The trap destinations of /usr/qxserver/etc/qxtraps.cfg and the SNMPv1 trap
// sender that runs /usr/bin/snmptrap once per destination.
#ifndef QX_TRAPSEND_H
#define QX_TRAPSEND_H

#include "trapvar.h"

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

struct NotifyEntry {
    std::string host;
    std::string community;
};

// The destinations in file order.
extern std::vector<NotifyEntry> notifies;
// Set while send_trap walks the list; a re-read waits for the walk to end.
extern volatile sig_atomic_t notifyListInUse;
// A re-read has been asked for (signal handlers may set it) and not yet done.
extern volatile sig_atomic_t notifyListNeedUpdate;

// The two daemons carry the same sender with small differences in what it
// reports; each passes its own to the calls below.
enum TrapSenderVariant {
    TRAP_SENDER_NIC,    // per-destination failures logged with the host
    TRAP_SENDER_EVENT   // every read announced; a failed run logged only by its status
};

// How long one snmptrap run may take before it is killed (logged): a
// destination whose name does not resolve must not stall a daemon.
const int TRAP_COMMAND_TIMEOUT_MS = 5000;

// How long the name lookups for one trap's agent address may take each; the
// address is then looked for no further.
const int TRAP_LOOKUP_TIMEOUT_MS = 2000;

// Longest destination line, in characters; longer lines are not destinations.
const size_t TRAP_LINE_MAX = 511;

// The first two words of a destination line (blanks, tabs, CR, LF, FF, VT
// separate words). False for comments and lines of fewer than two words.
bool parseDestinationLine(const std::string& line, std::string* host, std::string* community);
// The first word of a line (empty when it has none).
std::string firstWord(const std::string& line);

// (Re)builds notifies from the destination file.
void parse_trap_notification_file(TrapSenderVariant variant = TRAP_SENDER_NIC);

// Time stamp of a trap: hundredths of a second, wrapping modulo 2^32.
uint32_t uptime();
// Converts a clock-tick count to hundredths of a second modulo 2^32 (the
// arithmetic of uptime, apart for testing); 0 when the rate is not positive.
uint32_t ticksToHundredths(uint64_t ticks, long ticksPerSecond);

// The address this host would send from toward a destination (HOST or
// HOST:PORT) as a dotted quad, or empty when the destination has no IPv4
// address or no route.
std::string sourceAddressToward(const std::string& destination);
// The agent address of an SNMPv1 trap to that destination: the source
// address toward it, else the host name's address, else empty.
std::string trapAgentAddress(const std::string& destination);

// The snmptrap type letter of a tag, or '\0' (logged) when it has none.
char convert_asntype_to_char(int asnType, TrapSenderVariant variant = TRAP_SENDER_NIC);

// The text snmptrap is given for a value of the given letter.
std::string trapValueText(const CAttrValue& value, char letter, size_t maxLength);

// The argument vector of one trap to one destination (argv[0] included).
std::vector<std::string> buildSnmptrapArgs(const char* host, const char* community, const char* oid, const char* argOid,
                                           int trapType, int specificType, int argCount, const CAttrValue* args,
                                           const char* agent, uint32_t timeStamp,
                                           TrapSenderVariant variant = TRAP_SENDER_NIC);

// Sends one trap to one destination; true when snmptrap exited with status 0
// within TRAP_COMMAND_TIMEOUT_MS.
bool run_snmptrap(const char* host, const char* community, const char* oid, const char* argOid, int trapType,
                  int specificType, int argCount, const CAttrValue* args, TrapSenderVariant variant = TRAP_SENDER_NIC);

// Sends the trap to every destination, then carries out a pending re-read.
void send_trap(const char* oid, const char* argOid, int trapType, int specificType, int argCount,
               const CAttrValue* args, TrapSenderVariant variant = TRAP_SENDER_NIC);

#endif
