/*
 * Serves the columns of event-log rows, holding one formatted row at a time. Each column getter
 * goes through FillRow, which reads the record anew and formats it only if the row number or the
 * record has changed. Format fills the date, description, trap id and varbind texts, and the
 * getter copies one of them into the caller's buffer. m_nIndex tells which row the texts belong
 * to, -1 meaning none.
 */
#include "eventcache.h"

#include "qxelfmt.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

bool sameRecord(const EvtStruct& a, const EvtStruct& b)
{
    // Only these two parts decide whether a row is formatted again. strncmp ignores what follows
    // the terminator of szAddString.
    return memcmp(&a.selEntry, &b.selEntry, sizeof a.selEntry) == 0 &&
           strncmp(a.szAddString, b.szAddString, sizeof a.szAddString) == 0;
}

void readKey(const EvtStruct& evt, const char* key, char* out, const char* fallback)
{
    char value[QXELFMT_TEXT_SIZE];
    memset(value, 0, sizeof value);
    unsigned long length = 0;
    if (QXELFMT_ReadKey(&evt.selEntry.sensorType, &evt.selEntry.eventTrigger, &evt.selEntry.eventData1, key, value,
                        &length) == 0) {
        value[sizeof value - 1] = '\0';
        snprintf(out, CEventLogCache::TEXT_SIZE, "%s", value);
    } else {
        snprintf(out, CEventLogCache::TEXT_SIZE, "%s", fallback);
    }
}

}   // namespace

// FillRow refuses negative rows, so -1 matches no request and the first valid one is always
// formatted.
CEventLogCache::CEventLogCache() : m_nIndex(-1)
{
    memset(&m_sEvent, 0, sizeof m_sEvent);
    memset(&m_sStored, 0, sizeof m_sStored);
    memset(m_szDate, 0, sizeof m_szDate);
    m_szDescription[0] = '\0';
    m_szTrapId[0] = '\0';
    for (auto& v : m_szVarbind)
        v[0] = '\0';
}

int CEventLogCache::GetCount()
{
    int count = 0;
    if (QXEL_GetNumberOfEvents(&count) != 0 || count < 0)
        return 0;
    return count;
}

bool CEventLogCache::FillRow(int nIndex)
{
    if (nIndex < 0)
        return false;
    EvtStruct record;
    memset(&record, 0, sizeof record);
    if (QXEL_ReadEventLogEntry(nIndex, &record) != 0) {
        if (nIndex == m_nIndex)
            m_nIndex = -1;   // the row is gone: its texts must not be served again
        return false;
    }
    // Terminated here because the comparison and the formatting below treat these arrays as text.
    record.szAddString[sizeof record.szAddString - 1] = '\0';
    record.szEventString[sizeof record.szEventString - 1] = '\0';
    // The row number alone is not enough, since a different record may meanwhile stand at the same
    // index.
    if (nIndex == m_nIndex && sameRecord(record, m_sStored))
        return true;
    // Keeps the record as read. Format converts only its own copy, so the next read is compared
    // with like data.
    m_sStored = record;
    Format(record);
    m_nIndex = nIndex;
    return true;
}

void CEventLogCache::Format(const EvtStruct& record)
{
    m_sEvent = record;
    QXEL_MapEventRecord2to3(&m_sEvent.selEntry);

    memset(m_szDate, 0, sizeof m_szDate);
    time_t when = static_cast<time_t>(m_sEvent.selEntry.timestamp);
    struct tm tm;
    if (localtime_r(&when, &tm) != nullptr) {
        // tm_year counts from 1900, so 2024 is stored as 124; tm_mon counts from 0, so January
        // becomes 1.
        m_szDate[0] = static_cast<char>(tm.tm_year);
        m_szDate[1] = static_cast<char>(tm.tm_mon + 1);
        m_szDate[2] = static_cast<char>(tm.tm_mday);
        m_szDate[3] = static_cast<char>(tm.tm_hour);
        m_szDate[4] = static_cast<char>(tm.tm_min);
        m_szDate[5] = static_cast<char>(tm.tm_sec);
    }

    readKey(m_sEvent, "String", m_szDescription, "[No String]");
    readKey(m_sEvent, "TrapID", m_szTrapId, "[No TrapID]");
    for (int n = 1; n <= VARBINDS; ++n) {
        char key[16];
        snprintf(key, sizeof key, "Varbind%d", n);
        char token[QXELFMT_TEXT_SIZE];
        memset(token, 0, sizeof token);
        unsigned long length = 0;
        char* out = m_szVarbind[n - 1];
        // An empty template writes nothing: the column then holds the empty text.
        memset(out, 0, TEXT_SIZE);
        if (QXELFMT_ReadKey(&m_sEvent.selEntry.sensorType, &m_sEvent.selEntry.eventTrigger,
                            &m_sEvent.selEntry.eventData1, key, token, &length) == 0) {
            token[sizeof token - 1] = '\0';
            // The key's value is a template, which is filled in here from the event.
            QXELFMT_GetToken(STRING_OUTPUT, token, &m_sEvent, out);
            out[TEXT_SIZE - 1] = '\0';
        } else {
            snprintf(out, TEXT_SIZE, "%s", "[No Varbind]");
        }
    }
}

bool CEventLogCache::GetDate(int nIndex, char* szValue, int* pcbValue)
{
    // pcbValue carries the buffer's capacity in and the bytes written out. FillRow runs before the
    // capacity test, so a call refused for a small buffer can still change the cached row.
    if (szValue == nullptr || pcbValue == nullptr || !FillRow(nIndex) || *pcbValue < DATE_SIZE)
        return false;
    memcpy(szValue, m_szDate, DATE_SIZE);
    *pcbValue = DATE_SIZE;
    return true;
}

bool CEventLogCache::GetText(int nIndex, const char* (CEventLogCache::*which)(int) const, int nArg, char* szValue,
                             int* pcbValue)
{
    // Demands room for the longest possible text, even when the row's own text is short.
    if (szValue == nullptr || pcbValue == nullptr || !FillRow(nIndex) || *pcbValue < TEXT_SIZE)
        return false;
    // Fetched only after FillRow, so the text belongs to the requested row.
    const char* text = (this->*which)(nArg);
    size_t length = strnlen(text, TEXT_SIZE - 1);
    // Clearing the whole buffer supplies the terminator and removes leftovers of an earlier,
    // longer text. The length reported includes the NUL: "abc" gives 4.
    memset(szValue, 0, static_cast<size_t>(*pcbValue));
    memcpy(szValue, text, length);
    *pcbValue = static_cast<int>(length + 1);
    return true;
}

bool CEventLogCache::GetDescription(int nIndex, char* szValue, int* pcbValue)
{
    return GetText(nIndex, &CEventLogCache::Description, 0, szValue, pcbValue);
}

bool CEventLogCache::GetTrapId(int nIndex, char* szValue, int* pcbValue)
{
    return GetText(nIndex, &CEventLogCache::TrapId, 0, szValue, pcbValue);
}

bool CEventLogCache::GetVarbind(int nVarbind, int nIndex, char* szValue, int* pcbValue)
{
    // Columns count from 1. Checked before GetText, so a bad column number leaves the cached row
    // untouched.
    if (nVarbind < 1 || nVarbind > VARBINDS)
        return false;
    return GetText(nIndex, &CEventLogCache::Varbind, nVarbind, szValue, pcbValue);
}
