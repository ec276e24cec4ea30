// A scripted engine object whose members have names, for the project and system-object tests.
#pragma once

#include <map>
#include <string>

#include "../../../runtime/tests/runtime_test_support.h"
#include "runtime/name_hash.h"

// A counted text that frees itself.
class OwnedText {
public:
    explicit OwnedText(const wchar_t* text) : text_(CountedTextFromWide(text)) {}
    ~OwnedText() { FreeCountedText(text_); }
    OwnedText(const OwnedText&) = delete;
    OwnedText& operator=(const OwnedText&) = delete;
    operator const CountedText*() const { return text_; }

private:
    CountedText* text_;
};

inline std::wstring TextOf(const CountedText* text) { return text ? std::wstring(text->units, text->count - 1) : L"<null>"; }

class NamedFakeObject : public FakeEngineObject {
public:
    std::map<std::wstring, int32_t> names;  // normalised name -> member

    // A property that answers `child` (one new reference each time).
    void AddChild(const wchar_t* name, FakeEngineObject* child) {
        const int32_t member = static_cast<int32_t>(names.size()) + 1;
        names[NormalizedName(name).text()] = member;
        members[member] = [child](ArgumentFrame*, ValueCell* result, uint32_t, void*) { child->GetValue(result); };
    }
    int32_t STDMETHODCALLTYPE FindMember(const wchar_t* name) override {
        NormalizedName normal(name);
        return FindMemberHashed(normal.text(), normal.hash());
    }
    int32_t STDMETHODCALLTYPE FindMemberHashed(const wchar_t* normalised, uint32_t) override {
        auto it = names.find(normalised);
        return it == names.end() ? -1 : it->second;
    }
    int32_t STDMETHODCALLTYPE CheckMemberName(int32_t member, const wchar_t* normalised) override {
        auto it = names.find(normalised);
        return it != names.end() && it->second == member ? 0 : -1;
    }
};
