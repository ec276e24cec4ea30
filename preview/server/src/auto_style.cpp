// The auto-style pass of one set over the sample paragraphs, with the control's drawing off.
// Every host object the pass takes is released on every way out, also when the host raises.
#include "doccontrol/doc_control.h"
#include "preview/host_call.h"
#include "preview/settings_file.h"
#include "sample_texts.h"
#include "work_frame.h"

namespace {

// The caller owns the reference that comes back, and each one here puts it straight into a
// HostObject. The pointer starts out null, so the result is tested before use.
EngineObjectInterface* EntryObject(EngineObjectInterface* document, int entry) {
    preview::HostValue value;
    preview::CallDocumentEntry(document, entry, value.get());
    EngineObjectInterface* object = nullptr;
    preview::ValueToObjectRef(value.get(), &object);
    return object;
}

// A method call whose answer is not used.
void CallMethod(EngineObjectInterface* object, int32_t member, preview::ArgList args = {}) {
    preview::HostValue ignored;
    preview::CallMethodById(object, member, ignored.get(), args);
}

// Looks the name up through member 4 of the style collection, then sets it through the styler's
// "Style" object. An object that is missing on the way ends the step quietly, and no style is set.
void ApplyAutoStyleByName(EngineObjectInterface* document, EngineObjectInterface* styles, const wchar_t* name) {
    preview::HostObject item;
    {
        preview::HostValue value;
        preview::CallMethodById(styles, 4, value.get(), {preview::TextArg(name)});
        preview::ValueToObjectRef(value.get(), &item.p);
    }
    if (!item) return;
    {
        preview::HostValue kind;
        preview::GetPropertyById(item.get(), 4, kind.get());
        // An item is used only when its property 4 reads 2, so finding the name is not enough.
        if (preview::HostValueToInt16(kind.get()) != 2) return;
    }
    preview::HostObject styler(EntryObject(document, kDocStyler));
    if (!styler) return;
    preview::HostObject style;
    {
        preview::HostValue value;
        preview::CallMethodByName(styler.get(), L"Style", value.get());
        preview::ValueToObjectRef(value.get(), &style.p);
    }
    if (style) preview::SetPropertyById(style.get(), 14, {preview::IntArg(1), preview::TextArg(name)});
}

// A number for which AutoStyleName gives null is skipped.
void ApplyAutoStyleNumber(EngineObjectInterface* document, EngineObjectInterface* styles, int n) {
    if (const wchar_t* name = AutoStyleName(n)) ApplyAutoStyleByName(document, styles, name);
}

}  // namespace

// Walks cursor and styles side by side: the title style, the date and name style twice, then the
// type's own list. For a list of 5, 6, -1 the lambda runs five times. The style collection is
// fetched after the set is selected, so the lookups follow that selection.
void CWorkFrame::ApplyParagraphStyles(int32_t set, EngineObjectInterface* document, int32_t type) {
    // The storage is handed over again before every rendering.
    preview::CallDocumentEntry(document, kDocSetAutoStyleStorage, nullptr,
                      {preview::UnknownArg(m_pAutoStyles ? m_pAutoStyles->storage : nullptr)});
    preview::HostObject cursor(EntryObject(document, kDocCursor));
    if (cursor) CallMethod(cursor.get(), 77);
    preview::CallDocumentEntry(document, kDocSelectStyleSet, nullptr, {preview::IntArg(set)});
    preview::HostObject styles(EntryObject(document, kDocAutoStyles));

    auto paragraph = [&](int style) {
        if (styles) ApplyAutoStyleNumber(document, styles.get(), style);
        // Called even when no style was applied, so that one skipped style does not shift the
        // later ones to the wrong paragraph.
        if (cursor) CallMethod(cursor.get(), 75, {preview::IntArg(1)});
    };
    paragraph(kTitleStyle);
    paragraph(kDateAndNameStyle);
    paragraph(kDateAndNameStyle);
    // The list has no length, so it must end with -1.
    for (const int* style = SampleParagraphStyles(type); *style != -1; ++style) paragraph(*style);
    if (cursor) CallMethod(cursor.get(), 77);
}

// The type indexes m_types, and its control must already exist; SendStyleImage sees to both before
// it calls. The refresh and the return to insert mode 1 happen while drawing is still off. The
// guard is declared after the text object, so drawing comes back on before that object is
// released.
void CWorkFrame::RenderStyleSet(EngineObjectInterface* document, int32_t set, int32_t type) {
    preview::HostObject text(EntryObject(document, kDocText));
    CHostDocControl& control = m_types[type].control;
    control.PutUpdateFlags(FALSE, FALSE);
    // Drawing comes back on also when the host raises during the pass.
    struct DrawingOn {
        CHostDocControl& control;
        ~DrawingOn() { control.PutUpdateFlags(TRUE, TRUE); }
    } drawingOn{control};
    preview::CallDocumentEntry(document, kDocInsertMode, nullptr, {preview::IntArg(0)});
    if (text) CallMethod(text.get(), 140, {preview::IntArg(0), preview::BoolArg(0), preview::BoolArg(0), preview::BoolArg(0)});
    ApplyParagraphStyles(set, document, type);
    preview::CallDocumentEntry(document, kDocRefresh, nullptr);
    preview::CallDocumentEntry(document, kDocInsertMode, nullptr, {preview::IntArg(1)});
}
