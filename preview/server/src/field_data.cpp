/*
 * Copies and compares field records, whose text sits in a holder that needs explicit set-up,
 * copying and release. The base class handles the holder and the plain values, and the date record
 * adds ten numeric settings on top by calling the base operators first.
 */
#include "field_data.h"

#include "preview/host_call.h"

CFieldDatasBase::CFieldDatasBase() { preview::InitTextHolder(&m_text, nullptr); }

CFieldDatasBase::CFieldDatasBase(const CFieldDatasBase& other)
    : m_kind(other.m_kind), m_flags(other.m_flags), m_position(other.m_position), m_link(other.m_link),
      m_count(other.m_count), m_trailer(other.m_trailer) {
    // The holder is set up before the copy, because CopyTextHolder works on an existing holder, as
    // it also does in the assignment.
    preview::InitTextHolder(&m_text, nullptr);
    preview::CopyTextHolder(&m_text, &other.m_text);
}

CFieldDatasBase& CFieldDatasBase::operator=(const CFieldDatasBase& other) {
    if (this == &other) return *this;
    m_kind = other.m_kind;
    m_flags = other.m_flags;
    m_position = other.m_position;
    m_link = other.m_link;
    m_count = other.m_count;
    m_trailer = other.m_trailer;
    preview::CopyTextHolder(&m_text, &other.m_text);
    return *this;
}

CFieldDatasBase::~CFieldDatasBase() { preview::ReleaseTextHolder(&m_text); }

// Position and link are left out: records that differ only in position, say 10 and 20, are equal.
bool CFieldDatasBase::operator==(const CFieldDatasBase& other) const {
    const CountedText* a = m_text.text;
    const CountedText* b = other.m_text.text;
    const bool sameText = a->count == b->count && wcscmp(a->units, b->units) == 0;
    return m_kind == other.m_kind && m_flags == other.m_flags && m_count == other.m_count && sameText &&
           m_trailer == other.m_trailer;
}

// Without withLast the target keeps its own tenth setting. As operator== compares all ten, a
// source with 3 there and a target with 0 stay unequal after the copy.
void CFieldDateData::CopyFrom(const CFieldDateData& other, bool withLast) {
    CFieldDatasBase::operator=(other);
    for (int i = 0; i < kSettings - 1; ++i) m_settings[i] = other.m_settings[i];
    if (withLast) m_settings[kSettings - 1] = other.m_settings[kSettings - 1];
}

bool CFieldDateData::operator==(const CFieldDateData& other) const {
    if (!CFieldDatasBase::operator==(other)) return false;
    for (int i = 0; i < kSettings; ++i)
        if (m_settings[i] != other.m_settings[i]) return false;
    return true;
}

// Only the settings are filled in; the base values keep their defaults, such as link -1 and count
// 1.
CFieldDateData SampleDateRecord() {
    CFieldDateData record;
    const uint16_t settings[CFieldDateData::kSettings] = {1, 2, 2, 1, 4, 1, 1, 1, 1, 0};
    for (int i = 0; i < CFieldDateData::kSettings; ++i) record.m_settings[i] = settings[i];
    return record;
}
