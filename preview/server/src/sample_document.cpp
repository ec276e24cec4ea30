/*
 * Builds the sample document that a host control shows for one sample type. BuildSampleDocument
 * gets the control's view and document objects, makes sure the sample file is on disk, loads it,
 * then inserts a title, date, name and body and sets the view. The file and text helpers stand
 * alone, while the two CWorkFrame methods share the type's slot, the cached user name and the two
 * storages. Objects must be had before the load, and the load must come before the text goes in.
 */
#include "sample_document.h"

#include <new>

#include "doccontrol/doc_control.h"
#include "handles/owners.h"
#include "preview/host_call.h"
#include "preview/settings_file.h"
#include "sample_texts.h"
#include "work_frame.h"

namespace {

// The name is joined to the sample folder; the resource supplies the bytes when that file is
// missing.
struct SampleFile {
    const wchar_t* name;
    int resource;
};
// Index: the sample type.
constexpr SampleFile kSampleFiles[kSampleTypes] = {
    {L"STYLEYV.KVD", 132},
    {L"STYLETH.KVD", 135},
    {L"STYLEYH.KVD", 133},
    {L"STYLETV.KVD", 134},
};

// Any type outside 0..kSampleTypes-1 falls back to 0, so the table is never indexed out of range:
// type 4 gives STYLEYV.KVD and 132.
int32_t KnownType(int32_t type) { return type >= 0 && type < kSampleTypes ? type : 0; }

// The host objects of one build, released on every way out.
EngineObjectInterface* EntryObject(EngineObjectInterface* document, int entry) {
    // The value lives only for this call, so the object is taken out of it before the return. It
    // starts as null, and callers test for that.
    preview::HostValue value;
    preview::CallDocumentEntry(document, entry, value.get());
    EngineObjectInterface* object = nullptr;
    preview::ValueToObjectRef(value.get(), &object);
    return object;
}

// The same path as EntryObject, but starting from a numbered property of an object.
EngineObjectInterface* PropertyObject(EngineObjectInterface* object, int32_t member) {
    preview::HostValue value;
    preview::GetPropertyById(object, member, value.get());
    EngineObjectInterface* answer = nullptr;
    preview::ValueToObjectRef(value.get(), &answer);
    return answer;
}

}  // namespace

const wchar_t* SampleFileName(int32_t type) { return kSampleFiles[KnownType(type)].name; }
int SampleResourceId(int32_t type) { return kSampleFiles[KnownType(type)].resource; }

bool SamplePath(const std::string& folder, int32_t type, std::wstring* path) {
    const std::string narrow = folder + "\\";
    // The first call only measures and the second fills the buffer. The length is passed
    // explicitly, so no terminating null is counted in n. A result of 0 means the conversion
    // failed, since the text holds at least the backslash.
    const int n = MultiByteToWideChar(CP_ACP, 0, narrow.data(), static_cast<int>(narrow.size()), nullptr, 0);
    if (n <= 0) return false;
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, narrow.data(), static_cast<int>(narrow.size()), wide.data(), n);
    wide += SampleFileName(type);
    // The limit covers folder, backslash and file name together; the caller's path is left
    // untouched on failure.
    if (wide.size() > kMaxSamplePathUnits) return false;
    *path = std::move(wide);
    return true;
}

int WriteSampleResource(const std::wstring& path, int32_t type) {
    HMODULE module = AfxGetResourceHandle();
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(SampleResourceId(type)), L"DOC");
    if (!found) return 0;
    const DWORD size = SizeofResource(module, found);
    // A resource of size 0 is not loaded, so it ends as null bytes below, before any file is
    // created.
    HGLOBAL loaded = size ? LoadResource(module, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) return 0;
    // Sharing is 0, so nobody can open the half-written file; CREATE_ALWAYS replaces an existing
    // one.
    UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return 0;
    DWORD written = 0;
    const BOOL wrote = WriteFile(file.get(), bytes, size, &written, nullptr);
    // The handle is closed before the check for two reasons: a failed close counts as a failed
    // write, and the file could not be deleted while it is open without sharing.
    const bool closed = file.reset();
    // A cut sample would be taken for a whole one next time: it must not stay.
    if (!wrote || written != size || !closed) {
        DeleteFileW(path.c_str());
        return 0;
    }
    return 1;
}

// Replaces digit by digit without place words, so the length stays the same: 12 becomes 一二, not
// 十二. Other characters, slashes among them, pass through.
std::wstring ToKanjiDigits(const std::wstring& text) {
    static constexpr wchar_t kNumerals[] = L"〇一二三四五六七八九";
    std::wstring out = text;
    for (wchar_t& c : out)
        if (c >= L'0' && c <= L'9') c = kNumerals[c - L'0'];
    return out;
}

void FormatDateField(const CFieldDateData& record, TextHolder* out, EngineObjectInterface* document) {
    if (!document) return;
    preview::HostText text;
    // A count of 1 or less is treated as no text; then today's date is used and the reordering
    // below is skipped.
    const bool own = record.m_text.text->count > 1;
    if (own) {
        preview::CopyTextHolder(text.get(), &record.m_text);
    } else {
        preview::HostValue today;
        preview::SetValueToToday(today.get());
        preview::GetValueText(today.get(), text.get());
    }
    std::wstring date = text.c_str();
    const uint16_t format = record.m_settings[0];
    // For these three formats the first part moves to the end: 2024/5/6 has its slashes at 4 and
    // 6, which gives 5/6/2024. Text with fewer than two slashes is passed on as it is.
    if (own && (format == 3 || format == 7 || format == 9)) {
        // a/b/c is passed as b/c/a.
        const size_t first = date.find(L'/');
        const size_t second = first == std::wstring::npos ? first : date.find(L'/', first + 1);
        if (second != std::wstring::npos)
            date = date.substr(first + 1, second - first - 1) + L"/" + date.substr(second + 1) + L"/" +
                   date.substr(0, first);
    }
    preview::HostValue formatted;
    const uint16_t* s = record.m_settings;
    // The formatted date comes back through the first argument, not through the answer; setting 0
    // is the format and settings 1 to 7 follow in order.
    preview::CallDocumentEntry(document, kDocFormatDate, nullptr,
                      {preview::RefArg(formatted.get()), preview::TextArg(date.c_str()), preview::IntArg(format), preview::IntArg(s[1]), preview::IntArg(s[2]),
                       preview::IntArg(s[3]), preview::IntArg(s[4]), preview::IntArg(s[5]), preview::IntArg(s[6]), preview::IntArg(s[7])});
    preview::GetValueText(formatted.get(), out);
}

// On any failure the cached name stays as it was, so the default name is used and the next build
// asks again.
void CWorkFrame::FetchCurrentUserName(EngineObjectInterface* document) {
    preview::HostObject access(EntryObject(document, kDocAccess));
    if (!access) return;
    preview::HostValue value;
    if (preview::TryGetPropertyByName(access.get(), L"CurrentAccessedBy", value.get()) == 0)
        preview::GetValueText(value.get(), &m_userName);
}

// Answers the layout flag read below, not success: false comes from an early exit and also from a
// complete build whose flag is not set.
bool CWorkFrame::BuildSampleDocument(int32_t type) {
    TypeSlot& slot = m_types[type];
    if (!slot.control.HasWindow()) return false;
    // Both storages are shared by the sample types and made once, by the first build that needs
    // them.
    if (!m_pEnvFile) m_pEnvFile = new (std::nothrow) preview::EnvStorageFile;
    if (!m_pAutoStyles) m_pAutoStyles = new (std::nothrow) preview::AutoStyleStorage;
    if (!m_pEnvFile || !m_pAutoStyles) {
        ReleaseTypeObjects(type, false);
        return false;
    }

    // Each object is fetched only while its slot is null, so a repeated build reuses what it has.
    // The host objects are made from the dispatch pointers, so both of those must be there first.
    if (!slot.viewDispatch) slot.viewDispatch = slot.control.GetViewDispatch();
    if (!slot.documentDispatch) slot.documentDispatch = slot.control.GetDocumentDispatch();
    if (slot.viewDispatch && slot.documentDispatch) {
        if (!slot.view) slot.view = NvHostObjectFromDispatch(slot.viewDispatch);
        if (!slot.document) slot.document = NvHostObjectFromDispatch(slot.documentDispatch);
    }
    if (!slot.viewDispatch || !slot.documentDispatch || !slot.view || !slot.document) {
        ReleaseTypeObjects(type, false);
        return false;
    }
    EngineObjectInterface* document = slot.document;
    if (m_userName.text->count <= 1) FetchCurrentUserName(document);

    // A copy taken under the lock, so the main thread may store another folder meanwhile. With no
    // folder set, nothing is loaded and the build goes on with the document the control already
    // has.
    const std::string folder = GetFolder();
    if (!folder.empty()) {
        std::wstring path;
        if (!SamplePath(folder, type, &path)) {
            ReleaseTypeObjects(type, false);
            return false;
        }
        // An existing file is used as it is. After a write, the file itself is checked again
        // instead of the write's answer.
        if (!preview::IsPlainFile(path.c_str())) {
            WriteSampleResource(path, type);
            if (!preview::IsPlainFile(path.c_str())) {
                ReleaseTypeObjects(type, false);
                return false;
            }
        }
        // One shared cell stands for each of the ten optional arguments after the path.
        const ValueCell* omitted = preview::EmptyArgument();
        preview::CallDocumentEntry(document, kDocLoadSample, nullptr,
                          {preview::TextArg(path.c_str()), preview::RefArg(omitted), preview::RefArg(omitted), preview::RefArg(omitted), preview::RefArg(omitted),
                           preview::RefArg(omitted), preview::RefArg(omitted), preview::RefArg(omitted), preview::RefArg(omitted), preview::RefArg(omitted),
                           preview::RefArg(omitted)});
        preview::CallDocumentEntry(document, kDocViewMode, nullptr, {preview::IntArg(1)});
        preview::CallDocumentEntry(document, kDocLayoutMode, nullptr, {preview::IntArg(1)});
    }

    if (preview::LoadAutoStyleStorage(m_pAutoStyles, document, m_pEnvFile) < 0) {
        ReleaseTypeObjects(type, false);
        return false;
    }

    preview::HostObject settings(PropertyObject(slot.view, 4));
    // Reached through settings, so it is null whenever settings is. These objects are optional:
    // each is tested before use, and a missing one only skips its own steps.
    preview::HostObject layoutView(settings ? PropertyObject(settings.get(), 46) : nullptr);
    preview::HostObject text(EntryObject(document, kDocText));
    preview::HostObject cursor(EntryObject(document, kDocCursor));
    preview::HostObject layout(EntryObject(document, kDocLayout));

    bool flag = false;
    if (layout) {
        preview::HostValue pageBreak;
        if (preview::GetPropertyByName(layout.get(), L"OutlinePageBreak", pageBreak.get()) && preview::ValueToBool(pageBreak.get()))
            preview::SetPropertyByName(layout.get(), L"OutlinePageBreak", {preview::BoolArg(0)});
        preview::HostValue answer;
        preview::GetPropertyById(layout.get(), 9, answer.get());
        // True only when the layout's property 9 reads 1; without a layout object it stays false.
        // It picks the view values at the end.
        flag = preview::ValueToLong(answer.get()) == 1;
    }

    // The order is title, date, name, body, each line ended by a line feed, because the paragraph
    // styles are assigned by position.
    std::wstring sample = SampleTitle(type);
    {
        preview::HostText date;
        FormatDateField(SampleDateRecord(), date.get(), document);
        std::wstring line = date.c_str();
        if (IsVerticalType(type)) line = ToKanjiDigits(line);
        sample += line + L"\n";
    }
    // The cached name has a line feed added here; the default name brings its own.
    if (m_userName.text->count > 1)
        sample += std::wstring(m_userName.text->units) + L"\n";
    else
        sample += kDefaultUserName;
    sample += SampleBody(type);
    if (text) {
        preview::HostValue inserted;
        preview::CallMethodById(text.get(), 9, inserted.get(), {preview::TextArg(sample.c_str())});
        preview::ValueToLong(inserted.get());
    }

    preview::CallDocumentEntry(document, kDocInsertMode, nullptr, {preview::IntArg(0)});
    preview::SetPropertyById(slot.view, 5, {preview::IntArg(5)});
    preview::SetPropertyByName(slot.view, L"Professional", {preview::BoolArg(0)});
    if (settings) {
        for (int32_t member : {9, 12, 22, 17}) preview::SetPropertyById(settings.get(), member, {preview::BoolArg(0)});
    }
    if (layoutView) {
        EngineObjectInterface* m = layoutView.get();
        // Properties 35 and 36 are set as opposites, so exactly one of them is asked to be on.
        preview::SetPropertyById(m, 35, {preview::BoolArg(flag)});
        preview::SetPropertyById(m, 36, {preview::BoolArg(!flag)});
        preview::SetPropertyById(m, 33, {preview::BoolArg(0)});
        preview::SetPropertyById(m, 28, {preview::BoolArg(0)});
        preview::SetPropertyById(m, 27, {preview::BoolArg(0)});
        // This property takes two arguments: 2 and 2 when the flag is set, otherwise 2 and 4.
        preview::SetPropertyById(m, 5, {preview::IntArg(2), preview::IntArg(flag ? 2 : 4)});
        preview::SetPropertyById(m, 8, {preview::BoolArg(0)});
        preview::SetPropertyById(m, 11, {preview::BoolArg(0)});
    }
    if (cursor) preview::SetPropertyById(cursor.get(), 4, {preview::BoolArg(0)});
    return flag;
}
