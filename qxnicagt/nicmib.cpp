#include "nicmib.h"

#include "agent.h"
#include "niccfg.h"

#include <cstdio>
#include <cstring>

namespace {

// Not owned. nicAgentMain() sets it before the agent runs and clears it on the way out.
NicAgentState* current = nullptr;

NicAgentState& state()
{
    // There is no null check: setNicAgentState() must have been given a state before a getter,
    // setter or row count runs.
    return *current;
}

template <class T>
T& lazy(std::unique_ptr<T>& p)
{
    // The first use builds the object, and later uses get the same one. A request thus pays just
    // for the collections it touches, and a row count and the getter after it work on the same
    // scan of the interfaces.
    if (!p)
        p.reset(new T);
    return *p;
}

}   // namespace

// The parameters are the exception to building on first use: they exist as soon as the state does.
NicAgentState::NicAgentState() : nic_parm(new NICParameters(true)) {}
NicAgentState::~NicAgentState() = default;

NICTokenRingStatistics& NicAgentState::trs()
{
    return lazy(nic_trs);
}
NICTokenRingError& NicAgentState::tre()
{
    return lazy(nic_tre);
}
NICStatistics& NicAgentState::stat()
{
    return lazy(nic_stat);
}
NICMisc& NicAgentState::misc()
{
    return lazy(nic_misc);
}
NICFrameType& NicAgentState::frmtype()
{
    return lazy(nic_frmtype);
}
NICError& NicAgentState::error()
{
    return lazy(nic_error);
}
NICDriverConfig& NicAgentState::drvcfg()
{
    return lazy(nic_drvcfg);
}
NICCustomStatistics& NicAgentState::custstat()
{
    return lazy(nic_custstat);
}

void setNicAgentState(NicAgentState* s)
{
    // The caller keeps ownership and must pass nullptr before its state is destroyed.
    current = s;
}

namespace {

bool answerInt(SnmpValue* value, int number)
{
    // The constant true lets a getter end with a status test joined to this call by &&.
    value->setValue(number);
    return true;
}

bool answerText(SnmpValue* value, const std::string& text)
{
    value->setValue(text.data(), static_cast<unsigned>(text.size()));
    if (text.empty())
        value->setValue("", 0);
    return true;
}

// A 32-bit value as four bytes, least significant first.
bool answerOctets(SnmpValue* value, unsigned number)
{
    // Shifting makes the order independent of the host: 0x0300 becomes the bytes 00 03 00 00.
    unsigned char bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>((number >> (8 * i)) & 0xFF);
    value->setValue(bytes, 4);
    return true;
}

// ---- row counts -----------------------------------------------------------

int nicDrvConfigCount(int, const SnmpOid&)
{
    return static_cast<int>(state().drvcfg().getNICDriverConfigCount());
}
int nicStatCount(int, const SnmpOid&)
{
    return static_cast<int>(state().stat().getNICStatisticsCount());
}
int nicCustStatCount(int, const SnmpOid&)
{
    return static_cast<int>(state().custstat().getNICCustomStatisticsCount());
}
int nicErrStatCount(int, const SnmpOid&)
{
    return static_cast<int>(state().error().getNICErrorCount());
}
int nicTokenRingCount(int, const SnmpOid&)
{
    return static_cast<int>(state().trs().getNICTokenRingStatisticsCount());
}
int nicTokenRingErrCount(int, const SnmpOid&)
{
    return static_cast<int>(state().tre().getNICTokenRingErrorCount());
}

// The frame-type table: index arc 1 is the frame type, arc 2 the card within it.
int nicFrmTypeCount(int position, const SnmpOid& oid)
{
    // position tells which index arc is being counted. Arc 1 ranges over the frame types; the
    // range of arc 2 depends on the frame type already present in the identifier.
    NICFrameType& f = state().frmtype();
    if (position == 1)
        return static_cast<int>(f.getNICFrameTypeCount());
    if (position != 2 || oid.idSize() < 2)
        return 0;
    // The arc before the last is the frame type, counted from 1. For an identifier ending in
    // ".1.2" it is 1, which becomes position 0 below; an arc of 0 has to be stopped first, as
    // subtracting 1 would wrap to a huge unsigned number.
    int frameType = oid.idAt(oid.idSize() - 2);
    if (frameType < 1)
        return 0;
    // A frame type past the end yields 0 cards, hence no rows.
    return static_cast<int>(f.getNICIntoFrameTypeCount(static_cast<unsigned>(frameType - 1)));
}

// ---- fixed values -----------------------------------------------------------

// The integer or counter 0, or the empty (octet) string, by the object's type.
bool getFixedValue(int index, SnmpValue* value, const SnmpOid& oid)
{
    (void)oid;
    if (index < 0)
        return false;
    // The value must already carry the type of its object when the getter is called, because that
    // type selects the answer. This lets one function serve integer, counter and string columns
    // alike.
    SNMP_TYPE t = value->getType();
    if (t == SNMP_STRING || t == SNMP_OCTET_STRING)
        return answerText(value, std::string());
    return answerInt(value, 0);
}

bool getFixedScalar(int index, SnmpValue* value, const SnmpOid& oid)
{
    // A scalar has one instance, at index 0. getFixedValue() itself accepts any index from 0 up,
    // since it also serves table columns whose rows are limited by their count function.
    return index == 0 && getFixedValue(index, value, oid);
}

// These adapter families have nothing to set: a set that would store
// nothing must not tell the manager it worked.
bool setIgnored(int, const SnmpValue&, const SnmpOid&)
{
    snmpSetError(SNMP_ERR_NOT_WRITABLE);
    return false;
}

// ---- driver configuration (.1) -------------------------------------------

#define DRV_INT(Name, Call)                                                                                            \
    bool get##Name(int index, SnmpValue* value, const SnmpOid&)                                                        \
    {                                                                                                                  \
        return answerInt(value, static_cast<int>(state().drvcfg().Call(static_cast<unsigned>(index))));                \
    }
#define DRV_TEXT(Name, Call)                                                                                           \
    bool get##Name(int index, SnmpValue* value, const SnmpOid&)                                                        \
    {                                                                                                                  \
        return answerText(value, state().drvcfg().Call(static_cast<unsigned>(index)));                                 \
    }

// Each of these lines defines one getter with the signature that nicRows expects.
// DRV_INT(NicDrvConfigMajor, getDriverMajorVersion) becomes getNicDrvConfigMajor(), which passes
// index on to the driver collection as the row.
DRV_INT(NicDrvConfigIndex, getNICDriverConfigIndex)
DRV_TEXT(NicDrvConfigName, getDriverName)
DRV_TEXT(NicDrvConfigDescription, getDriverDescription)
DRV_TEXT(NicDrvConfigPhysicalAddress, getPhysicalAddress)
DRV_INT(NicDrvConfigMajor, getDriverMajorVersion)
DRV_INT(NicDrvConfigMinor, getDriverMinorVersion)
DRV_INT(NicDrvConfigInterrupt0, getInterrupt)
DRV_INT(NicDrvConfigDMA0, getDMA)
DRV_INT(NicDrvConfigMulticast, getMulticast)
DRV_INT(NicDrvConfigPromiscuous, getPromiscuous)

bool getNicDrvConfigIOPort0(int index, SnmpValue* value, const SnmpOid&)
{
    // The port goes out as four octets rather than as an integer, in keeping with the octet string
    // type of its row in nicRows.
    return answerOctets(value, static_cast<unsigned>(state().drvcfg().getIOPort(static_cast<unsigned>(index))));
}

bool getNicDrvConfigMemory0(int index, SnmpValue* value, const SnmpOid&)
{
    return answerOctets(value, static_cast<unsigned>(state().drvcfg().getMemory(static_cast<unsigned>(index))));
}

// ---- statistics (.2) --------------------------------------------------------

typedef unsigned (NICStatistics::*StatRead)(unsigned);

// A total answers the live counter and makes it the baseline of its delta.
bool statTotal(int index, SnmpValue* value, const char* prefix, StatRead read)
{
    NICStatistics& s = state().stat();
    unsigned row = static_cast<unsigned>(index);
    // The baseline is filed under the interface name, for example "TotalTxPacket/eth0", not under
    // the row number. It therefore still belongs to the right interface when the order in
    // /proc/net/dev changes between runs.
    std::string key = prefix + s.getInterfaceName(row);
    // This has to be asked before the counter is read, because that read may set the status anew
    // and hide a failed name lookup.
    if (s.getOperationStatus() != 0)
        return false;
    unsigned counter = (s.*read)(row);
    if (s.getOperationStatus() != 0)
        return false;
    value->setValue(static_cast<int>(counter));
    // Answering a total writes to the configuration file under the exclusive lock, so it can wait
    // for another holder, and a second call would move the baseline again. This is why the real
    // getter must not run twice for one request.
    nicWriteBaseline(key, counter);   // a lost baseline still answers the total
    return true;
}

// A delta answers what the counter gained since the last total, modulo 2^32.
bool statDelta(int index, SnmpValue* value, const char* prefix, StatRead read)
{
    NICStatistics& s = state().stat();
    unsigned row = static_cast<unsigned>(index);
    std::string key = prefix + s.getInterfaceName(row);
    if (s.getOperationStatus() != 0)
        return false;
    uint32_t baseline = 0;
    if (!nicReadBaseline(key, baseline))
        return false;
    unsigned counter = (s.*read)(row);
    if (s.getOperationStatus() != 0)
        return false;
    value->setValue(static_cast<int>(static_cast<uint32_t>(counter - baseline)));
    return true;
}

#define STAT_PAIR(Total, Delta, Prefix, Read)                                                                          \
    bool get##Total(int i, SnmpValue* v, const SnmpOid&)                                                               \
    {                                                                                                                  \
        return statTotal(i, v, Prefix, &NICStatistics::Read);                                                          \
    }                                                                                                                  \
    bool get##Delta(int i, SnmpValue* v, const SnmpOid&)                                                               \
    {                                                                                                                  \
        return statDelta(i, v, Prefix, &NICStatistics::Read);                                                          \
    }

STAT_PAIR(NicStatTotalTxPacket, NicStatDeltaTotalTxPacket, "TotalTxPacket/", getTotalTxPackets)
STAT_PAIR(NicStatTotalRxPacket, NicStatDeltaTotalRxPacket, "TotalRxPacket/", getTotalRxPackets)
STAT_PAIR(NicStatTxOkByte, NicStatDeltaTxOkByte, "TxOkByte/", getTxOkByte)
STAT_PAIR(NicStatRxOkByte, NicStatDeltaRxOkByte, "RxOkByte/", getRxOkByte)

bool getNicStatStatisticsIndex(int index, SnmpValue* value, const SnmpOid&)
{
    return answerInt(value, static_cast<int>(state().stat().getStatisticsIndex(static_cast<unsigned>(index))));
}

// For counters that have no delta object: the answer is read live and no baseline is touched, so
// neither the file nor its lock is involved.
bool statLive(int index, SnmpValue* value, StatRead read)
{
    NICStatistics& s = state().stat();
    unsigned counter = (s.*read)(static_cast<unsigned>(index));
    if (s.getOperationStatus() != 0)
        return false;
    return answerInt(value, static_cast<int>(counter));
}

bool getNicStatTxMisc(int i, SnmpValue* v, const SnmpOid&)
{
    return statLive(i, v, &NICStatistics::getTxMisc);
}
bool getNicStatRxMisc(int i, SnmpValue* v, const SnmpOid&)
{
    return statLive(i, v, &NICStatistics::getRxMisc);
}

// ---- custom statistics (.3), errors (.4), board (.5) ------------------------

bool getNicCustStatCustIndex(int index, SnmpValue* value, const SnmpOid&)
{
    NICCustomStatistics& c = state().custstat();
    unsigned row = c.getNICCustomStatisticsIndex(static_cast<unsigned>(index));
    // The status decides first, since a rejected index comes back as the largest unsigned value,
    // which would otherwise go out as -1. For a valid position the collection has already added 1,
    // so position 0 answers row 1.
    return c.getOperationStatus() == 0 && answerInt(value, static_cast<int>(row));
}

bool getNicErrErrorsIndex(int index, SnmpValue* value, const SnmpOid&)
{
    NICError& e = state().error();
    unsigned row = e.getNICErrorIndex(static_cast<unsigned>(index));
    return e.getOperationStatus() == 0 && answerInt(value, static_cast<int>(row));
}

bool getNicErrTotalTxErrPacket(int index, SnmpValue* value, const SnmpOid&)
{
    NICError& e = state().error();
    unsigned n = e.getTotalTxErrorPacket(static_cast<unsigned>(index));
    // The status belongs to the read just above. Another call on the same collection between the
    // two could replace it.
    return e.getOperationStatus() == 0 && answerInt(value, static_cast<int>(n));
}

bool getNicErrTotalRxErrPacket(int index, SnmpValue* value, const SnmpOid&)
{
    NICError& e = state().error();
    unsigned n = e.getTotalRxErrorPacket(static_cast<unsigned>(index));
    return e.getOperationStatus() == 0 && answerInt(value, static_cast<int>(n));
}

bool getNicMiscNumBoards(int index, SnmpValue* value, const SnmpOid&)
{
    // With no matching interface this answers 0 rather than failing, because a count, unlike a
    // row, exists for an empty collection.
    return index == 0 && answerInt(value, static_cast<int>(state().misc().getNICMiscCount()));
}

// ---- frame types (.6) -------------------------------------------------------

// The row (f, r) exists when f and r lie within the frame-type and card counts.
bool frameRow(int index, const SnmpOid& oid, unsigned* frameType, unsigned* card)
{
    // The two indexes arrive by different routes: index is already the 0-based position of the
    // card, while the frame type is taken from the identifier and counts from 1. An identifier
    // ending in ".1.2" with index 1 gives frame type 0 and card 1. The outputs may be filled in
    // even when the row is refused, so they are meaningful only after true.
    if (index < 0 || oid.idSize() < 2)
        return false;
    int f = oid.idAt(oid.idSize() - 2);
    if (f < 1)
        return false;
    NICFrameType& ft = state().frmtype();
    *frameType = static_cast<unsigned>(f - 1);
    *card = static_cast<unsigned>(index);
    unsigned cards = ft.getNICIntoFrameTypeCount(*frameType);
    // A frame type out of range fails through the status; a card out of range fails through the
    // comparison, because the count itself succeeded.
    return ft.getOperationStatus() == 0 && *card < cards;
}

bool getNicFrmTypeIndex(int index, SnmpValue* value, const SnmpOid& oid)
{
    unsigned f, r;
    if (!frameRow(index, oid, &f, &r))
        return false;
    NICFrameType& ft = state().frmtype();
    unsigned n = ft.getNICFrameTypeIndex(f);
    // The frame-type collection returns plain positions, unlike the statistics collections, which
    // add 1 themselves. The 1 is added here to get back to the index arc.
    return ft.getOperationStatus() == 0 && answerInt(value, static_cast<int>(n + 1));
}

bool getNicFrmTypeCardIndex(int index, SnmpValue* value, const SnmpOid& oid)
{
    unsigned f, r;
    if (!frameRow(index, oid, &f, &r))
        return false;
    NICFrameType& ft = state().frmtype();
    // The collection checks the card against the first frame type, which is enough while there is
    // one frame type.
    unsigned n = ft.getNICCardIndex(r);
    return ft.getOperationStatus() == 0 && answerInt(value, static_cast<int>(n + 1));
}

bool getNicFrmTypeFrameTypeString(int index, SnmpValue* value, const SnmpOid& oid)
{
    unsigned f, r;
    if (!frameRow(index, oid, &f, &r))
        return false;
    NICFrameType& ft = state().frmtype();
    // Mind the order: this lookup takes the card first and the frame type second, the reverse of
    // getInterfaceName(). Both are unsigned, so the compiler does not notice a swap.
    std::string text = ft.getFrameTypeString(r, f);
    return ft.getOperationStatus() == 0 && answerText(value, text);
}

// ---- thresholds (.7.1) ------------------------------------------------------

// The status is reset first: an earlier failure of this run must not make
// this call look failed.
NICParameters& freshParm()
{
    NICParameters& p = state().parm();
    p.setOperationStatus(0);
    return p;
}

bool getIntThreshold(int index, SnmpValue* value, int (NICParameters::*get)())
{
    if (index != 0)
        return false;
    NICParameters& p = freshParm();
    // The value is filled in before the status is known, so the caller must go by the returned
    // bool and not by the value.
    value->setValue((p.*get)());
    return p.getOperationStatus() == 0;
}

// minimum: the smallest value that makes sense (a period of at least one).
bool setIntThreshold(int index, const SnmpValue& value, NICParameters& (NICParameters::*set)(int), int minimum)
{
    if (index != 0)
        return false;
    int n = value.asInteger();
    // The test comes before the parameters are touched, so a refused number changes nothing. With
    // a minimum of 1 a 0 is refused as a wrong value; with a minimum of 0 it is stored.
    if (n < minimum) {
        snmpSetError(SNMP_ERR_WRONG_VALUE);
        return false;
    }
    NICParameters& p = freshParm();
    (p.*set)(n);
    // The setter returns the object itself, so the status is the one sign of whether it worked.
    return p.getOperationStatus() == 0;
}

bool getPctThreshold(int index, SnmpValue* value, float (NICParameters::*get)())
{
    if (index != 0)
        return false;
    NICParameters& p = freshParm();
    float pct = (p.*get)();
    char text[128];
    // Two decimals are always written: 7.9 answers "7.90" and 12 answers "12.00".
    snprintf(text, sizeof text, "%-1.2f", static_cast<double>(pct));
    answerText(value, text);
    return p.getOperationStatus() == 0;
}

// The whole decimal number of the text: "7.9" stays 7.9.
bool setPctThreshold(int index, const SnmpValue& value, NICParameters& (NICParameters::*set)(float))
{
    if (index != 0)
        return false;
    float pct = 0.0f;
    if (!nicParseDecimal(value.asString(), pct)) {
        snmpSetError(SNMP_ERR_WRONG_VALUE);
        return false;
    }
    NICParameters& p = freshParm();
    (p.*set)(pct);
    return p.getOperationStatus() == 0;
}

#define INT_THRESHOLD(Name, Get, Set, Minimum)                                                                         \
    bool get##Name(int i, SnmpValue* v, const SnmpOid&)                                                                \
    {                                                                                                                  \
        return getIntThreshold(i, v, &NICParameters::Get);                                                             \
    }                                                                                                                  \
    bool set##Name(int i, const SnmpValue& v, const SnmpOid&)                                                          \
    {                                                                                                                  \
        return setIntThreshold(i, v, &NICParameters::Set, Minimum);                                                    \
    }
#define PCT_THRESHOLD(Name, Get, Set)                                                                                  \
    bool get##Name(int i, SnmpValue* v, const SnmpOid&)                                                                \
    {                                                                                                                  \
        return getPctThreshold(i, v, &NICParameters::Get);                                                             \
    }                                                                                                                  \
    bool set##Name(int i, const SnmpValue& v, const SnmpOid&)                                                          \
    {                                                                                                                  \
        return setPctThreshold(i, v, &NICParameters::Set);                                                             \
    }

// Sampling and processing start at 1 because they are periods; the counts, the deltas and the
// adapter type may be 0. The percentages take no minimum, as the decimal parser already refuses a
// minus sign.
INT_THRESHOLD(NicParmSampling, getSamplingThreshold, setSamplingThreshold, 1)
INT_THRESHOLD(NicParmProcessing, getProcessingThreshold, setProcessingThreshold, 1)
INT_THRESHOLD(NicParmRxErrCount, getRxErrorCountThreshold, setRxErrorCountThreshold, 0)
INT_THRESHOLD(NicParmRxErrDelta, getRxErrorDeltaThreshold, setRxErrorDeltaThreshold, 0)
PCT_THRESHOLD(NicParmRxErrPct, getRxErrorPctThreshold, setRxErrorPctThreshold)
INT_THRESHOLD(NicParmTxErrCount, getTxErrorCountThreshold, setTxErrorCountThreshold, 0)
INT_THRESHOLD(NicParmTxErrDelta, getTxErrorDeltaThreshold, setTxErrorDeltaThreshold, 0)
PCT_THRESHOLD(NicParmTxErrPct, getTxErrorPctThreshold, setTxErrorPctThreshold)
INT_THRESHOLD(NicParmAdapterType, getAdapterTypeThreshold, setAdapterTypeThreshold, 0)

bool getNicParmUtilizationCount(int index, SnmpValue* value, const SnmpOid&)
{
    if (index != 0)
        return false;
    NICParameters& p = freshParm();
    value->setValue(static_cast<int>(p.getUtilizationCountThreshold()));
    return p.getOperationStatus() == 0;
}

bool setNicParmUtilizationCount(int index, const SnmpValue& value, const SnmpOid&)
{
    if (index != 0)
        return false;
    int n = value.asInteger();
    // This pair is written out because the threshold is set as an unsigned number. The sign test
    // has to come before the cast: -1 would turn into 4294967295 and be stored as a valid
    // threshold.
    if (n < 0) {
        snmpSetError(SNMP_ERR_WRONG_VALUE);
        return false;
    }
    NICParameters& p = freshParm();
    p.setUtilizationCountThreshold(static_cast<unsigned>(n));
    return p.getOperationStatus() == 0;
}

// ---- token ring (.8, .9) ------------------------------------------------------

bool getNicTokenRingStatisticsIndex(int index, SnmpValue* value, const SnmpOid&)
{
    // The token ring collections use the same scan as the others, so their rows stand for the
    // "eth" interfaces too. The index is the one column here that reads the collection; the rest
    // of the table answers fixed values.
    NICTokenRingStatistics& t = state().trs();
    unsigned row = t.getNICTokenRingStatisticsIndex(static_cast<unsigned>(index));
    return t.getOperationStatus() == 0 && answerInt(value, static_cast<int>(row));
}

bool getNicTokenRingErrIndex(int index, SnmpValue* value, const SnmpOid&)
{
    NICTokenRingError& t = state().tre();
    unsigned row = t.getNICTokenRingErrorIndex(static_cast<unsigned>(index));
    return t.getOperationStatus() == 0 && answerInt(value, static_cast<int>(row));
}

// ---- the object table ---------------------------------------------------------

struct NicRow {
    const char* oid;    // the first instance, as registered
    const char* name;   // the MIB object
    SNMP_TYPE type;
    SNMP_ACCESS access;
    SNMP_GET_FUNC get;
    SNMP_SET_FUNC set;
    SNMP_COUNT_FUNC count;
    int indexes;   // 0 scalar, 1 or 2 index arcs
};

const SNMP_TYPE I = SNMP_INTEGER;
const SNMP_TYPE C = SNMP_COUNTER;
const SNMP_TYPE S = SNMP_STRING;
const SNMP_TYPE O = SNMP_OCTET_STRING;

// Identifiers are literals: building them at run time cost every request
// more than the lookup itself.
#define COL(group, c, name, type, get, count)                                                                          \
    {                                                                                                                  \
        NIC_MIB_ROOT group "." #c ".1", name, type, SNMP_READONLY, get, nullptr, count, 1                              \
    }
#define DRV(c, name, type, get) COL(".1.1.1", c, name, type, get, nicDrvConfigCount)
#define STAT(c, name, type, get) COL(".2.1.1", c, name, type, get, nicStatCount)
#define CUST(c, name, type, get) COL(".3.1.1", c, name, type, get, nicCustStatCount)
#define ERR(c, name, type, get) COL(".4.1.1", c, name, type, get, nicErrStatCount)
#define TR(c, name, type, get) COL(".8.1.1", c, name, type, get, nicTokenRingCount)
#define TRE(c, name, type, get) COL(".9.1.1", c, name, type, get, nicTokenRingErrCount)
#define BOARD(n, name, get)                                                                                            \
    {                                                                                                                  \
        NIC_MIB_ROOT ".5." #n ".0", name, I, SNMP_READONLY, get, nullptr, nullptr, 0                                   \
    }
#define FRAME(c, name, type, get)                                                                                      \
    {                                                                                                                  \
        NIC_MIB_ROOT ".6.1.1." #c ".1.1", name, type, SNMP_READONLY, get, nullptr, nicFrmTypeCount, 2                  \
    }
#define PARM(n, name, type, get, set)                                                                                  \
    {                                                                                                                  \
        NIC_MIB_ROOT ".7.1." #n ".0", name, type, SNMP_READWRITE, get, set, nullptr, 0                                 \
    }
#define FIXED(group, n, name, type)                                                                                    \
    {                                                                                                                  \
        NIC_MIB_ROOT group "." #n ".0", name, type, SNMP_READWRITE, getFixedScalar, setIgnored, nullptr, 0             \
    }
// Count, Delta and Pct of one fixed-value family member.
#define FIXED3(group, a, b, c, prefix, base)                                                                           \
    FIXED(group, a, prefix base "Count", I), FIXED(group, b, prefix base "Delta", I),                                  \
        FIXED(group, c, prefix base "Pct", S)

// The rows must stay in ascending SNMP order, arc by arc as numbers, so column 10 comes after 9
// and not after 1. registerNicObjects() takes the first row that answers a get-next and stops
// comparing once one row lies past the request; a row out of place would be skipped or answered
// too early.
const NicRow nicRows[] = {
    DRV(1, "nicDrvConfigIndex", I, getNicDrvConfigIndex),
    DRV(2, "nicDrvConfigName", S, getNicDrvConfigName),
    DRV(3, "nicDrvConfigDescription", S, getNicDrvConfigDescription),
    DRV(4, "nicDrvConfigType", I, getFixedValue),
    DRV(5, "nicDrvConfigPhysicalAddress", S, getNicDrvConfigPhysicalAddress),
    DRV(6, "nicDrvConfigMajor", I, getNicDrvConfigMajor),
    DRV(7, "nicDrvConfigMinor", I, getNicDrvConfigMinor),
    DRV(8, "nicDrvConfigSlot", I, getFixedValue),
    DRV(9, "nicDrvConfigIOPort0", O, getNicDrvConfigIOPort0),
    DRV(10, "nicDrvConfigIOPort1", O, getFixedValue),
    DRV(11, "nicDrvConfigInterrupt0", I, getNicDrvConfigInterrupt0),
    DRV(12, "nicDrvConfigInterrupt1", I, getFixedValue),
    DRV(13, "nicDrvConfigDMA0", I, getNicDrvConfigDMA0),
    DRV(14, "nicDrvConfigDMA1", I, getFixedValue),
    DRV(15, "nicDrvConfigMemory0", O, getNicDrvConfigMemory0),
    DRV(16, "nicDrvConfigMemory1", O, getFixedValue),
    DRV(17, "nicDrvConfigMulticast", I, getNicDrvConfigMulticast),
    DRV(18, "nicDrvConfigPromiscuous", I, getNicDrvConfigPromiscuous),
    DRV(19, "nicDrvConfigMaxSize", I, getFixedValue),
    DRV(20, "nicDrvConfigSpeed", I, getFixedValue),
    DRV(21, "nicDrvConfigTransportTime", I, getFixedValue),
    DRV(22, "nicDrvConfigSendRetries", I, getFixedValue),
    DRV(23, "nicDrvConfigMode", I, getFixedValue),
    DRV(24, "nicDrvConfigNumFrames", I, getFixedValue),
    DRV(25, "nicDrvConfigAftGroupId", I, getFixedValue),
    DRV(26, "nicDrvConfigAftBusNo", S, getFixedValue),
    DRV(27, "nicDrvConfigAftBusDeviceId", S, getFixedValue),
    DRV(28, "nicDrvConfigAftPCIVendorId", S, getFixedValue),
    DRV(29, "nicDrvConfigAftPCIDeviceId", S, getFixedValue),
    DRV(30, "nicDrvConfigAftPCISubSysVendorId", S, getFixedValue),
    DRV(31, "nicDrvConfigAftPCISubSysDeviceId", S, getFixedValue),
    DRV(32, "nicDrvConfigAftStatus", I, getFixedValue),
    DRV(33, "nicDrvConfigAftMode", I, getFixedValue),

    STAT(1, "nicStatStatisticsIndex", I, getNicStatStatisticsIndex),
    STAT(2, "nicStatTotalTxPacket", C, getNicStatTotalTxPacket),
    STAT(3, "nicStatDeltaTotalTxPacket", I, getNicStatDeltaTotalTxPacket),
    STAT(4, "nicStatTotalRxPacket", C, getNicStatTotalRxPacket),
    STAT(5, "nicStatDeltaTotalRxPacket", I, getNicStatDeltaTotalRxPacket),
    STAT(6, "nicStatGetECBFails", C, getFixedValue),
    STAT(7, "nicStatTxTooBig", C, getFixedValue),
    STAT(8, "nicStatRxTooBig", C, getFixedValue),
    STAT(9, "nicStatRxOverflow", C, getFixedValue),
    STAT(10, "nicStatTxMisc", C, getNicStatTxMisc),
    STAT(11, "nicStatRxMisc", C, getNicStatRxMisc),
    STAT(12, "nicStatRxCRC", C, getFixedValue),
    STAT(13, "nicStatTxOkByte", C, getNicStatTxOkByte),
    STAT(14, "nicStatDeltaTxOkByte", I, getNicStatDeltaTxOkByte),
    STAT(15, "nicStatRxOkByte", C, getNicStatRxOkByte),
    STAT(16, "nicStatDeltaRxOkByte", I, getNicStatDeltaRxOkByte),
    STAT(17, "nicStatTxGroup", C, getFixedValue),
    STAT(18, "nicStatDeltaTxGroup", I, getFixedValue),
    STAT(19, "nicStatRxGroup", C, getFixedValue),
    STAT(20, "nicStatDeltaRxGroup", I, getFixedValue),
    STAT(21, "nicStatAdapterReset", C, getFixedValue),
    STAT(22, "nicStatQDepth", C, getFixedValue),
    STAT(23, "nicStatRcvBuffers", C, getFixedValue),
    STAT(24, "nicStatRcvBuffers75Pct", C, getFixedValue),
    STAT(25, "nicStatRcvBuffersCkOut", C, getFixedValue),
    STAT(26, "nicStatRcvBuffersMaxSize", I, getFixedValue),
    STAT(27, "nicStatNumCustCounter", I, getFixedValue),

    CUST(1, "nicCustStatCustIndex", I, getNicCustStatCustIndex),
    CUST(2, "nicCustStatIndex", I, getFixedValue),
    CUST(3, "nicCustStatCustCounter", C, getFixedValue),
    CUST(4, "nicCustStatCustCounterString", S, getFixedValue),

    ERR(1, "nicErrErrorsIndex", I, getNicErrErrorsIndex),
    ERR(2, "nicErrTxOkSingleCollision", C, getFixedValue),
    ERR(3, "nicErrTxOkMultipleCollision", C, getFixedValue),
    ERR(4, "nicErrTxOkDeferred", C, getFixedValue),
    ERR(5, "nicErrTxAbortLateCollision", C, getFixedValue),
    ERR(6, "nicErrTxAbortExcessiveCollision", C, getFixedValue),
    ERR(7, "nicErrTxAbortCarrierSense", C, getFixedValue),
    ERR(8, "nicErrTxAbortExcessiveDeferral", C, getFixedValue),
    ERR(9, "nicErrRxAbortFrameAlignment", C, getFixedValue),
    ERR(10, "nicErrHWRxMismatch", C, getFixedValue),
    ERR(11, "nicErrTotalTxErrPacket", I, getNicErrTotalTxErrPacket),
    ERR(12, "nicErrTotalRxErrPacket", I, getNicErrTotalRxErrPacket),

    BOARD(1, "nicMiscNumBoards", getNicMiscNumBoards),
    BOARD(2, "nicMiscAdapterType", getFixedScalar),

    FRAME(1, "nicFrmTypeIndex", I, getNicFrmTypeIndex),
    FRAME(2, "nicFrmTypeCardIndex", I, getNicFrmTypeCardIndex),
    FRAME(3, "nicFrmTypeFrameTypeString", S, getNicFrmTypeFrameTypeString),

    PARM(1, "nicParmSampling", I, getNicParmSampling, setNicParmSampling),
    PARM(2, "nicParmProcessing", I, getNicParmProcessing, setNicParmProcessing),
    PARM(3, "nicParmRxErrCount", I, getNicParmRxErrCount, setNicParmRxErrCount),
    PARM(4, "nicParmRxErrDelta", I, getNicParmRxErrDelta, setNicParmRxErrDelta),
    PARM(5, "nicParmRxErrPct", S, getNicParmRxErrPct, setNicParmRxErrPct),
    PARM(6, "nicParmTxErrCount", I, getNicParmTxErrCount, setNicParmTxErrCount),
    PARM(7, "nicParmTxErrDelta", I, getNicParmTxErrDelta, setNicParmTxErrDelta),
    PARM(8, "nicParmTxErrPct", S, getNicParmTxErrPct, setNicParmTxErrPct),
    FIXED3(".7.1", 9, 10, 11, "nicParm", "AdapterReset"),
    FIXED3(".7.1", 12, 13, 14, "nicParm", "Alignment"),
    FIXED3(".7.1", 15, 16, 17, "nicParm", "FrameTooLong"),
    FIXED3(".7.1", 18, 19, 20, "nicParm", "HWMismatch"),
    FIXED3(".7.1", 21, 22, 23, "nicParm", "LateCollision"),
    FIXED3(".7.1", 24, 25, 26, "nicParm", "ExcessiveCollision"),
    FIXED3(".7.1", 27, 28, 29, "nicParm", "CarrierSense"),
    FIXED3(".7.1", 30, 31, 32, "nicParm", "Deferral"),
    FIXED3(".7.1", 33, 34, 35, "nicParm", "NoECB"),
    FIXED3(".7.1", 36, 37, 38, "nicParm", "RxOverflow"),
    PARM(39, "nicParmUtilizationCount", I, getNicParmUtilizationCount, setNicParmUtilizationCount),
    PARM(40, "nicParmAdapterType", I, getNicParmAdapterType, setNicParmAdapterType),
    FIXED3(".7.1", 41, 42, 43, "nicParm", "LineErr"),
    FIXED3(".7.1", 44, 45, 46, "nicParm", "LostFrames"),
    FIXED3(".7.1", 47, 48, 49, "nicParm", "BurstErr"),
    FIXED3(".7.1", 50, 51, 52, "nicParm", "ACErr"),
    FIXED3(".7.1", 53, 54, 55, "nicParm", "AbortDelimiters"),
    FIXED3(".7.1", 56, 57, 58, "nicParm", "FrameCopiedErr"),
    FIXED3(".7.1", 59, 60, 61, "nicParm", "FrequencyErr"),
    FIXED3(".7.1", 62, 63, 64, "nicParm", "TokenErr"),
    FIXED3(".7.1", 65, 66, 67, "nicParm", "InternalErr"),
    FIXED(".7.1", 68, "nicParmAftFailOverErrCount", I),
    FIXED(".7.1", 69, "nicParmAftFailOverErrDelta", I),
    FIXED(".7.1", 70, "nicParmAftRecoveryErrCount", I),
    FIXED(".7.1", 71, "nicParmAftRecoveryErrDelta", I),
    FIXED(".7.1", 72, "nicParmAftStandByErrCount", I),
    FIXED(".7.1", 73, "nicParmAftStandByErrDelta", I),
    FIXED(".7.1", 74, "nicParmAftGroupFailErrCount", I),
    FIXED(".7.1", 75, "nicParmAftGroupFailErrDelta", I),

    FIXED3(".7.2", 1, 2, 3, "nicDrakelinParm", "TxFifo"),
    FIXED3(".7.2", 4, 5, 6, "nicDrakelinParm", "TxTimeOut"),
    FIXED3(".7.2", 7, 8, 9, "nicDrakelinParm", "RxFifo"),
    FIXED3(".7.2", 10, 11, 12, "nicDrakelinParm", "RxFalseInterrupt"),
    FIXED3(".7.2", 13, 14, 15, "nicDrakelinParm", "RxPagingErr"),

    FIXED3(".7.3", 1, 2, 3, "nicVelmorParm", "TxFifo"),
    FIXED3(".7.3", 4, 5, 6, "nicVelmorParm", "TxTimeOut"),
    FIXED3(".7.3", 7, 8, 9, "nicVelmorParm", "RxFifo"),
    FIXED3(".7.3", 10, 11, 12, "nicVelmorParm", "RxFalseInterrupt"),
    FIXED3(".7.3", 13, 14, 15, "nicVelmorParm", "RxPagingErr"),
    FIXED3(".7.3", 16, 17, 18, "nicVelmorParm", "DMATimeOut"),

    FIXED3(".7.4", 1, 2, 3, "nicMasterParm", "TxNoResources"),
    FIXED3(".7.4", 4, 5, 6, "nicMasterParm", "TxExcessiveFrags"),
    FIXED3(".7.4", 7, 8, 9, "nicMasterParm", "RxLow"),
    FIXED3(".7.4", 10, 11, 12, "nicMasterParm", "RxEmpty"),

    FIXED3(".7.5", 1, 2, 3, "nicOrlenaParm", "TxNoResources"),

    TR(1, "nicTokenRingStatisticsIndex", I, getNicTokenRingStatisticsIndex),
    TR(2, "nicTokenRingFunctionalAddress", S, getFixedValue),
    TR(3, "nicTokenRingGroupAddress", S, getFixedValue),
    TR(4, "nicTokenRingLastOpenStatus", I, getFixedValue),
    TR(5, "nicTokenRingStatus", I, getFixedValue),
    TR(6, "nicTokenRingState", I, getFixedValue),

    TRE(1, "nicTokenRingErrIndex", I, getNicTokenRingErrIndex),
    TRE(2, "nicTokenRingErrLineErrors", I, getFixedValue),
    TRE(3, "nicTokenRingErrLostFrames", I, getFixedValue),
    TRE(4, "nicTokenRingErrBurstErrors", I, getFixedValue),
    TRE(5, "nicTokenRingErrACErrors", I, getFixedValue),
    TRE(6, "nicTokenRingErrAbortDelimiters", I, getFixedValue),
    TRE(7, "nicTokenRingErrFrameCopiedErrors", I, getFixedValue),
    TRE(8, "nicTokenRingErrFrequencyErrors", I, getFixedValue),
    TRE(9, "nicTokenRingErrTokenErrors", I, getFixedValue),
    TRE(10, "nicTokenRingErrInternalErrors", I, getFixedValue),
};

}   // namespace

namespace {

// The request the run serves, when it is known before the table is built.
enum RequestKind { REQUEST_UNKNOWN, REQUEST_EXACT, REQUEST_NEXT };
// While this is REQUEST_UNKNOWN the whole table is built and requestText has no meaning.
RequestKind requestKind = REQUEST_UNKNOWN;
std::string requestText;   // canonical dotted form

// Expects p at the dot before an arc and leaves it at the next dot or at the end: from ".12.3" it
// returns 12 and p then points to ".3". The first character is skipped unseen, so p must not be at
// the end already.
unsigned long long nextArc(const char*& p)
{
    unsigned long long v = 0;
    for (++p; *p >= '0' && *p <= '9'; ++p)
        v = v * 10 + static_cast<unsigned>(*p - '0');
    return v;
}

// Arc-wise SNMP order of two canonical dotted identifiers.
int compareDotted(const char* a, const char* b)
{
    for (;;) {
        // When one identifier runs out first it is a prefix of the other and sorts before it; when
        // both run out together they are equal.
        if (*a == '\0' || *b == '\0')
            return (*a == '\0') == (*b == '\0') ? 0 : (*a == '\0' ? -1 : 1);
        unsigned long long x = nextArc(a);
        unsigned long long y = nextArc(b);
        // Numbers are compared, not text: ".1.9" comes before ".1.10", which a string comparison
        // would reverse.
        if (x != y)
            return x < y ? -1 : 1;
    }
}

// Can any instance of the row answer the request? Rows that cannot are not
// looked at: a get needs the one object it names, a get-next only the objects
// from the request on. The answer is the same as with the whole table.
bool mayAnswer(const NicRow& row)
{
    if (requestKind == REQUEST_UNKNOWN)
        return true;
    // The object's prefix: the identifier without its index arcs.
    size_t prefix = strlen(row.oid);
    // Each round drops the last arc and then its dot. With two index arcs, an identifier ending in
    // ".6.1.1.3.1.1" shrinks to one ending in ".6.1.1.3". A scalar goes through no round and keeps
    // its ".0".
    for (int i = 0; i < row.indexes && prefix > 0; ++i) {
        while (prefix > 0 && row.oid[prefix - 1] != '.')
            --prefix;
        if (prefix > 0)
            --prefix;
    }
    // The character after the prefix must be a dot or the end; otherwise a request for column 10
    // would also match column 1.
    bool within = requestText.size() >= prefix && requestText.compare(0, prefix, row.oid, prefix) == 0 &&
                  (requestText.size() == prefix || requestText[prefix] == '.');
    // A request inside the object is a candidate for both kinds: a get may name one of its
    // instances, and a get-next may find a later instance in the same column. For a get, nothing
    // outside the object can answer.
    if (requestKind == REQUEST_EXACT || within)
        return within;
    std::string text(row.oid, prefix);
    // Outside the object, a get-next can be answered if the object as a whole lies after the
    // request. This covers a request for a parent of the object too, since the shorter identifier
    // sorts first.
    return compareDotted(text.c_str(), requestText.c_str()) > 0;
}

// A get-next is answered while the table is built: the rows are looked at in
// order until one has an instance after the request whose getter answers, and
// only that object is registered. Its getter replays the value found, so the
// real getter (some write a baseline) runs once per run.
std::unique_ptr<SnmpObject> answered;
// The real getter behind the registered object, used when an instance other than the stored one is
// asked for.
SNMP_GET_FUNC answeredGet = nullptr;

bool replayAnswer(int index, SnmpValue* value, const SnmpOid& oid)
{
    // Only the exact instance found while the table was built is replayed. Any other identifier
    // goes to the real getter, which reads live data and may store a baseline.
    if (answered && oid == answered->getOid()) {
        *value = answered->getValue();
        return true;
    }
    return answeredGet != nullptr && answeredGet(index, value, oid);
}

SnmpObject* makeObject(const NicRow& row, SNMP_GET_FUNC get)
{
    // get is a separate argument because a get-next registers replayAnswer() in place of the row's
    // own getter. The new object belongs to the caller, who either holds it in a unique_ptr or
    // hands it to the table.
    const SnmpRows rows = {row.count, row.indexes, 1};
    return newSnmpObject(row.oid, row.type, row.access, get, row.set, row.indexes == 0 ? nullptr : &rows);
}

// What the run serves, when the request names it.
void noteRequest(const AgentRequest& request)
{
    // Reset first, so that each early return below leaves the full table as the choice. The kind
    // is set last, once the text is known to be usable.
    requestKind = REQUEST_UNKNOWN;
    if (request.command == SNMP_CMD_UNDEF || !request.oidKnown || request.oid.idSize() == 0)
        return;
    requestText = request.oid.asString();
    if (requestText.size() >= 250)
        return;   // the text form may be cut: build the whole table
    // Whatever is not a get-next, a set included, names the one object it needs.
    requestKind = request.command == SNMP_GETNEXT ? REQUEST_NEXT : REQUEST_EXACT;
}

}   // namespace

void clearNicRequest()
{
    // requestText may keep its old content, as it is not read while the kind is unknown. Dropping
    // the stored answer keeps a later run in the same process from replaying a value of this one.
    requestKind = REQUEST_UNKNOWN;
    answered.reset();
    answeredGet = nullptr;
}

void registerNicObjects(SnmpObjects& table, const AgentRequest& request)
{
    // Must come first: mayAnswer() reads the kind and text that this call stores.
    noteRequest(request);
    if (requestKind == REQUEST_NEXT) {
        // Hides the parameter of the same name; from here on request is the identifier alone.
        SnmpOid request(requestText.c_str());
        bool restFollow = false;   // rows ascend: past the request, every later row follows it too
        for (const NicRow& row : nicRows) {
            // The comparison is needed just until the first row that qualifies. Since the rows
            // ascend, all rows after it qualify too.
            if (!restFollow && !mayAnswer(row))
                continue;
            restFollow = true;
            std::unique_ptr<SnmpObject> candidate(makeObject(row, row.get));
            // A row can qualify and still have nothing to give, for example when the request names
            // the last interface of its column or when there are no interfaces. The candidate is
            // then dropped and the next column is tried, so a walk moves on from the last row of
            // one column to the first row of the next.
            if (candidate->findNextAnswering(request)) {
                // Two objects exist from here on: the candidate, which holds the identifier and
                // value found, and the registered one, whose getter hands them out. Both variables
                // are set before the second object is added, so replayAnswer() cannot run without
                // them.
                answered = std::move(candidate);
                answeredGet = row.get;
                table.addObject(makeObject(row, replayAnswer));
                return;
            }
        }
        // Nothing follows the request, so the table gains no object.
        return;
    }
    // Reached for an exact or an unknown request. Rows are registered with their own getters and
    // none of those is called here, so no baseline moves while the table is built.
    for (const NicRow& row : nicRows) {
        if (mayAnswer(row))
            table.addObject(makeObject(row, row.get));
    }
}

bool loadObjects(const AgentRequest& request)
{
    // Fills the agent's shared table. An empty result is not treated as a failure, since a request
    // outside this MIB rightly matches no row.
    registerNicObjects(objects, request);
    return true;
}

int nicAgentMain(int argc, char** argv)
{
    struct StateGuard {
        ~StateGuard()
        {
            setNicAgentState(nullptr);
            clearNicRequest();
        }
    };
    int status = 1;
    try {
        // One request, one read of /proc/net/dev and of the configuration
        // file, whatever it touches.
        NicDevRead devRead;
        NicCfgCache cfgCache;
        // Built inside main so that whatever is thrown while the globals are
        // built still ends the run with status 1, after nic_parm wrote back.
        NicAgentState agentState;
        StateGuard guard;
        setNicAgentState(&agentState);
        AgentSpec agent = makeAgentSpec("qxnicagt", "Network Interface Card", loadObjects);
        status = agentMain(argc, argv, agent);
    } catch (...) {
        status = 1;
    }
    (void)fflush(stdout);   // snmpd reads what came; there is no one else to tell
    return status;
}
