// Field-data records of the host: the settings of a field (such as a date) inserted into a
// document, with the text the field shows.
#pragma once

#include <cstdint>

#include "runtime/counted_text.h"

class CFieldDatasBase {
public:
    CFieldDatasBase();
    CFieldDatasBase(const CFieldDatasBase& other);
    CFieldDatasBase& operator=(const CFieldDatasBase& other);
    virtual ~CFieldDatasBase();
    virtual void Apply(void*) {}

    // The leading values, the third number, the text and the trailing value equal.
    bool operator==(const CFieldDatasBase& other) const;

    uint16_t m_kind = 0;
    uint16_t m_flags = 0;
    int32_t m_position = 0;
    int32_t m_link = -1;
    int32_t m_count = 1;
    TextHolder m_text;
    uint16_t m_trailer = 0;
};

class CFieldDateData : public CFieldDatasBase {
public:
    static constexpr int kSettings = 10;
    CFieldDateData() = default;
    // Copies the first nine settings, the tenth when asked.
    void CopyFrom(const CFieldDateData& other, bool withLast);
    bool operator==(const CFieldDateData& other) const;

    // Setting 0 is the date format.
    uint16_t m_settings[kSettings] = {};
};

// The date record of the sample documents.
CFieldDateData SampleDateRecord();
