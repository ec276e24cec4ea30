// Message maps: each class that handles messages owns one static table of entries and a
// link to its base class's table. Dispatch walks the tables from the most derived class up
// and calls the first entry that matches, cracking the message by the entry's signature.
#pragma once

#include <windows.h>

class CCmdTarget;

// Every handler is stored as a member of CCmdTarget with no arguments and cast back to its
// real type by its signature before the call.
using CmdHandler = void (CCmdTarget::*)();

// How a handler takes its message and what it answers.
enum class HandlerSig : UINT {
    end,        // closes a table
    command,    // void ()                        WM_COMMAND with a notification code and an id
    notify,     // void (NMHDR*, LRESULT*)        WM_NOTIFY with a code and a control id
    paint,      // void ()                        WM_PAINT and other argument-less messages
    helpInfo,   // BOOL (HELPINFO*)               WM_HELP
    queryIcon,  // HCURSOR ()                     WM_QUERYDRAGICON
    drawItem,   // void (int, DRAWITEMSTRUCT*)    WM_DRAWITEM
    create,     // int (CREATESTRUCT*)            WM_CREATE
    boolNoArgs, // BOOL ()                        WM_QUERYENDSESSION
    timer,      // void (UINT_PTR)                WM_TIMER
    message,    // LRESULT (WPARAM, LPARAM)       any message, the handler's answer is the result
};

struct MessageMapEntry {
    UINT message;   // the window message (WM_COMMAND and WM_NOTIFY match code and id as well)
    UINT code;      // notification code
    UINT firstId;   // control or command id range
    UINT lastId;
    HandlerSig sig;
    CmdHandler handler;
};

struct MessageMap {
    const MessageMap* (*base)();  // nullptr at the root
    const MessageMapEntry* entries;
};

namespace classlib {

// Converts a member function of a derived class to the stored form and back.
template <class F>
struct HandlerOf;
template <class R, class... A>
struct HandlerOf<R(A...)> {
    using Target = R (CCmdTarget::*)(A...);
    template <class T>
    static CmdHandler From(R (T::*f)(A...)) {
        return reinterpret_cast<CmdHandler>(static_cast<Target>(f));
    }
    static Target To(CmdHandler h) { return reinterpret_cast<Target>(h); }
};

// The first entry of the class's table chain that matches; nullptr when none does.
const MessageMapEntry* FindEntry(const MessageMap* map, UINT message, UINT code, UINT id);

}  // namespace classlib

#define DECLARE_MESSAGE_MAP()                      \
protected:                                         \
    static const MessageMap* GetThisMessageMap();  \
    const MessageMap* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                          \
    const MessageMap* theClass::GetMessageMap() const { return GetThisMessageMap(); }   \
    const MessageMap* theClass::GetThisMessageMap() {                                    \
        using ThisClass = theClass;                                                      \
        using TheBaseClass = baseClass;                                                  \
        static const MessageMapEntry entries[] = {

#define END_MESSAGE_MAP()                                                  \
        {0, 0, 0, 0, HandlerSig::end, nullptr}};                           \
        static const MessageMap map = {&TheBaseClass::GetThisMessageMap, entries}; \
        return &map;                                                       \
    }

#define CLASSLIB_HANDLER(type, fn) classlib::HandlerOf<type>::From<ThisClass>(fn)

#define ON_COMMAND(id, fn) {WM_COMMAND, 0, (id), (id), HandlerSig::command, CLASSLIB_HANDLER(void(), fn)},
#define ON_BN_CLICKED(id, fn) \
    {WM_COMMAND, BN_CLICKED, (id), (id), HandlerSig::command, CLASSLIB_HANDLER(void(), fn)},
#define ON_NOTIFY(code, id, fn) \
    {WM_NOTIFY, static_cast<UINT>(code), (id), (id), HandlerSig::notify, CLASSLIB_HANDLER(void(NMHDR*, LRESULT*), fn)},
#define ON_WM_PAINT() {WM_PAINT, 0, 0, 0, HandlerSig::paint, CLASSLIB_HANDLER(void(), &ThisClass::OnPaint)},
#define ON_WM_HELPINFO() \
    {WM_HELP, 0, 0, 0, HandlerSig::helpInfo, CLASSLIB_HANDLER(BOOL(HELPINFO*), &ThisClass::OnHelpInfo)},
#define ON_WM_QUERYDRAGICON() \
    {WM_QUERYDRAGICON, 0, 0, 0, HandlerSig::queryIcon, CLASSLIB_HANDLER(HCURSOR(), &ThisClass::OnQueryDragIcon)},
#define ON_WM_DRAWITEM()                             \
    {WM_DRAWITEM, 0, 0, 0, HandlerSig::drawItem,     \
     CLASSLIB_HANDLER(void(int, LPDRAWITEMSTRUCT), &ThisClass::OnDrawItem)},
#define ON_WM_CREATE() \
    {WM_CREATE, 0, 0, 0, HandlerSig::create, CLASSLIB_HANDLER(int(LPCREATESTRUCT), &ThisClass::OnCreate)},
#define ON_WM_DESTROY() {WM_DESTROY, 0, 0, 0, HandlerSig::paint, CLASSLIB_HANDLER(void(), &ThisClass::OnDestroy)},
#define ON_WM_NCDESTROY() {WM_NCDESTROY, 0, 0, 0, HandlerSig::paint, CLASSLIB_HANDLER(void(), &ThisClass::OnNcDestroy)},
#define ON_WM_CLOSE() {WM_CLOSE, 0, 0, 0, HandlerSig::paint, CLASSLIB_HANDLER(void(), &ThisClass::OnClose)},
#define ON_WM_QUERYENDSESSION() \
    {WM_QUERYENDSESSION, 0, 0, 0, HandlerSig::boolNoArgs, CLASSLIB_HANDLER(BOOL(), &ThisClass::OnQueryEndSession)},
#define ON_WM_TIMER() {WM_TIMER, 0, 0, 0, HandlerSig::timer, CLASSLIB_HANDLER(void(UINT_PTR), &ThisClass::OnTimer)},
#define ON_MESSAGE(msg, fn) \
    {(msg), 0, 0, 0, HandlerSig::message, CLASSLIB_HANDLER(LRESULT(WPARAM, LPARAM), fn)},
