// The host's document control as its users call it: the control's class, its dispatch
// properties, the Document's typed entries with their argument forms, the image source, and
// the formats of what the control reads (sample files, the auto-style storage) and delivers
// (the rendered image), plus the settings under which a test configures it.
#pragma once

#include <cstdint>

#include <windows.h>
#include <oaidl.h>

#include "runtime/engine_object.h"
#include "runtime/value.h"
#include "runtime/value_stack.h"

// {4A9BBA75-DBC1-11E6-BD8E-005056C00008}
inline constexpr CLSID CLSID_PelmDocControl = {0x4A9BBA75, 0xDBC1, 0x11E6, {0xBD, 0x8E, 0x00, 0x50, 0x56, 0xC0, 0x00, 0x08}};
// {DB6AF0B3-B0B9-44F0-8248-6E35D48F21EB}
inline constexpr IID IID_IStyleImageSource = {0xDB6AF0B3, 0xB0B9, 0x44F0, {0x82, 0x48, 0x6E, 0x35, 0xD4, 0x8F, 0x21, 0xEB}};

// Hosting: create the control in process, give it the client site (IOleObject::SetClientSite),
// IPersistStreamInit::InitNew, then IOleObject::DoVerb(OLEIVERB_INPLACEACTIVATE) with the
// parent window (or a site that is an IOleInPlaceSite): the control makes a hidden child window
// of that parent, which IOleInPlaceObject::GetWindow answers. IOleObject::Close destroys it.

// {7B3E1C40-2F7A-4B8E-9C51-6A0D2E4F1101}, "NV.PaperInformations.1"
inline constexpr CLSID CLSID_PaperInformations = {0x7B3E1C40, 0x2F7A, 0x4B8E, {0x9C, 0x51, 0x6A, 0x0D, 0x2E, 0x4F, 0x11, 0x01}};
// {7B3E1C40-2F7A-4B8E-9C51-6A0D2E4F1102}, "NV.PrinterSetup.1"
inline constexpr CLSID CLSID_PrinterSetup = {0x7B3E1C40, 0x2F7A, 0x4B8E, {0x9C, 0x51, 0x6A, 0x0D, 0x2E, 0x4F, 0x11, 0x02}};

// The control's dispatch properties.
enum : DISPID {
    kControlView = 1,        // get: IDispatch of the view
    kControlDocument = 2,    // get: IDispatch of the document
    kControlUpdate = 4,      // put (BOOL, BOOL): drawing and layout updates off (FALSE, FALSE) or on
};

// The Document's typed interface continues EngineObjectInterface's 22 slots: entry n is slot n
// of its table, counted from 0. Each entry takes its arguments as a frame on NVPRE's value
// stack and writes its answer into the result cell (nil when it answers nothing); errors are
// raised as the runtime's exception (row 76 for a wrong argument count, 67 for a wrong type).
using DocumentEntry = void(STDMETHODCALLTYPE*)(EngineObjectInterface* document, ValueFrame* frame,
                                               ValueCell* result);
enum DocumentEntryNumber : int {
    kDocLoadSample = 57,        // (sample path, ten omitted arguments): loads the sample file
    kDocAccess = 80,            // (): object with "CurrentAccessedBy" (the user's name)
    kDocText = 143,             // (): object: method 9 (text) inserts paragraphs; method 140 before styling
    kDocCursor = 153,           // (): object: 77 to the first paragraph, 75 (1) to the next; put 4
    kDocLayout = 154,           // (): object with "OutlinePageBreak" and get 9 (integer)
    kDocFormatDate = 177,       // (reference to the out cell, date text, format, seven settings)
    kDocAutoStyles = 260,       // (): the auto-style collection: method 4 (name) -> item; item get 4 (kind)
    kDocStyler = 265,           // (): object with the method "Style": its result's put 14 (1, name)
    kDocInsertMode = 268,       // (0 or 1): around text insertion and styling
    kDocRefresh = 285,          // (): after styling
    kDocLayoutMode = 373,       // (integer)
    kDocSetAutoStyleStorage = 355,  // (IUnknown of the opened "ATSTYL" storage)
    kDocSelectStyleSet = 357,   // (set number)
    kDocViewMode = 440,         // (integer)
    kDocEntryCount = 441,       // slots in the table
};

// The image source that the view's property 2 answers for (besides EngineObjectInterface).
// Slot 9 returns a buffer of *size bytes, or null while there is nothing to show; slot 10
// frees such a buffer.
struct IStyleImageSource : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE Reserved7() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved8() = 0;
    virtual BYTE* STDMETHODCALLTYPE GetImage(ULONG* size) = 0;
    virtual void STDMETHODCALLTYPE FreeImage(BYTE* buffer) = 0;
};

// A sample document is a compound file whose stream "SampleName" holds the sample's name as
// UTF-16 text (no terminator).
inline constexpr wchar_t kSampleNameStream[] = L"SampleName";

// The auto-style storage "ATSTYL": a stream "Origin" with a UTF-16 text naming where the
// storage comes from, and per style set N a stream "SET<N>" (decimal) of UTF-16 lines
// "<kind>\t<style name>\n"; kind 2 marks a usable auto style.
inline constexpr wchar_t kAutoStyleStorageName[] = L"ATSTYL";
inline constexpr wchar_t kAutoStyleOriginStream[] = L"Origin";

// The rendered image: a BMP file (its header's bfSize bytes; 24 bits, one horizontal band per
// paragraph, its colour given by the paragraph's style), followed up to the buffer's end by a
// UTF-8 description, one item a line:
//   sample=<name>            origin=<ATSTYL origin>      set=<selected set>
//   paragraph=<index>\t<style or empty>\t<text>          (one per paragraph)
//   call=<what the host was asked since the last image>  (one per call)
// No image is given while updates are off.

// Settings of the control (HKCU), read when a control is created.
inline constexpr wchar_t kDocControlSettingsKey[] = L"Software\\PelmarkTest\\DocControl";
// "UserName" (text: the answer of "CurrentAccessedBy"; missing: the property raises row 103),
// "DateText" (text: the fixed answer of entry 177), "Layout" (DWORD: the answer of the layout
// object's get 9, default 1), "FailMember" (text "<object>.<member>" such as "doc.177",
// "view.5", "text.9", "styles.4", "cursor.75": that call raises "FailRow", DWORD),
// "EventLog" (text: a file to which every host call and every release is appended as a
// UTF-8 line).

// Counters of the control DLL (exported by name): live objects and image buffers not yet freed.
extern "C" typedef LONG(WINAPI* DocControlCountersFn)(LONG* liveObjects, LONG* liveBuffers);
