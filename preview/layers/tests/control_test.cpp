// The host's document control driven through the layer as the preview server drives it.
#include "fixtures.h"

#include <cstring>
#include <shlobj.h>

namespace {

using namespace preview;
using namespace testing_support;

// Drives the document control through the layer's call functions and checks what can be seen from
// outside: the style image with the description behind it, the event log, the raised rows and the
// object counters. Tests that need particular settings call Configure before CreateControl.
// Objects come out of document_ entries as values, are turned into counted references and are kept
// in HostObject holders. Where the counters are checked, those holders are emptied before
// ReleaseControl.
const wchar_t kBodyStyle[] = L"本文(ｵｰﾄｽﾀｲﾙ)";
const wchar_t kTitleStyle[] = L"文書ﾀｲﾄﾙ(ｵｰﾄｽﾀｲﾙ)";

class DocControlTest : public ControlTest {
protected:
    // A Document entry's object.
    EngineObjectInterface* Entry(int entry) {
        HostValue value;
        CallDocumentEntry(document_, entry, value.get());
        EngineObjectInterface* object = nullptr;
        // Takes a reference separate from the one in value, so the object outlives this function
        // and the caller has to release it. The pointer starts as null because the call releases
        // whatever it finds there.
        ValueToObjectRef(value.get(), &object);
        return object;
    }

    // Styles the current paragraph as the server does: through the collection and the styler.
    bool ApplyStyle(EngineObjectInterface* styles, const wchar_t* name) {
        HostValue itemValue;
        CallMethodById(styles, 4, itemValue.get(), {TextArg(name)});
        HostObject item;
        ValueToObjectRef(itemValue.get(), &item.p);
        // A name for which the collection gives no object ends here, before anything is styled.
        if (!item) return false;
        HostValue kind;
        GetPropertyById(item.get(), 4, kind.get());
        // Only kind 2 can be applied. The kind is the number before the tab in the SET3 stream, so
        // the title style with 2 passes and the body style with 1 does not.
        if (HostValueToInt16(kind.get()) != 2) return false;
        HostObject styler(Entry(kDocStyler));
        HostValue styledValue;
        CallMethodByName(styler.get(), L"Style", styledValue.get());
        HostObject styled;
        ValueToObjectRef(styledValue.get(), &styled.p);
        // This call turns up in the image's description as styled.14 with the same two arguments.
        SetPropertyById(styled.get(), 14, {IntArg(1), TextArg(name)});
        return true;
    }

    std::string TakeImage() {
        HostValue sourceValue;
        // Asking for the image source is itself a logged call, view.2(), which the sample test
        // looks for in its second image.
        GetPropertyById(view_, 2, sourceValue.get());
        HostObject source;
        ValueToObjectRef(sourceValue.get(), &source.p);
        IStyleImageSource* images = nullptr;
        EXPECT_EQ(source.get()->QueryInterface(IID_IStyleImageSource, reinterpret_cast<void**>(&images)), S_OK);
        if (!images) return {};
        ULONG size = 0;
        BYTE* buffer = images->GetImage(&size);
        // The bytes are copied before the buffer goes back to the object that made it. No buffer
        // gives an empty string, which is what the test expects while updates are off.
        std::string bytes = buffer ? std::string(reinterpret_cast<char*>(buffer), size) : std::string();
        images->FreeImage(buffer);
        images->Release();
        return bytes;
    }

    std::wstring folder_ = TempFolder() + L"doccontrol_test\\";
};

// Follows one preview from start to end: load the sample, hand over the style storage, insert
// text, choose a set, style the paragraphs and take the image.
TEST_F(DocControlTest, SampleStylesAndImage) {
    Configure({L"Harune", L"", L"", 0});
    CreateDirectoryW(folder_.c_str(), nullptr);
    const std::wstring sample = folder_ + L"STYLEYV.KVD";
    WriteCompoundFile(sample, {{kSampleNameStream, L"横書きサンプル"}}, {});
    const std::wstring settings = folder_ + L"settings.env";
    // The settings file holds one storage with an origin stream and a stream per style set. Each
    // line of a set is a kind, a tab and a style name.
    WriteCompoundFile(settings, {},
                      {{kAutoStyleStorageName,
                        {{kAutoStyleOriginStream, L"P28_INIT.TBL"},
                         {L"SET3", std::wstring(L"2\t") + kTitleStyle + L"\n1\t" + kBodyStyle + L"\n"}}}});
    CreateControl();

    HostValue path;
    // The owned tag goes with the copied text, so that clearing the cell frees it.
    path.cell.tag = kTagOwnedString;
    path.cell.v.text = preview::CountedTextFromWide(sample.c_str());
    // Stands in for each of the ten arguments that are left out; the entry is called with eleven
    // in all.
    const ArgDesc omitted = RefArg(EmptyArgument());
    CallDocumentEntry(document_, kDocLoadSample, nullptr,
                      {RefArg(path.get()), omitted, omitted, omitted, omitted, omitted, omitted, omitted, omitted,
                       omitted, omitted});
    IStorage* root = nullptr;
    ASSERT_EQ(StgOpenStorage(settings.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &root), S_OK);
    IStorage* styles = nullptr;
    ASSERT_EQ(root->OpenStorage(kAutoStyleStorageName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &styles), S_OK);
    CallDocumentEntry(document_, kDocSetAutoStyleStorage, nullptr, {UnknownArg(styles)});
    // Both references are dropped before a style set is chosen, so the steps below work only with
    // what the control has kept or read itself.
    styles->Release();
    root->Release();

    HostObject text(Entry(kDocText)), cursor(Entry(kDocCursor)), collection(Entry(kDocAutoStyles));
    HostValue count;
    CallMethodById(text.get(), 9, count.get(), {TextArg(L"題名\n本文です\n")});
    // Two line ends, two paragraphs.
    EXPECT_EQ(ValueToLong(count.get()), 2);
    SetUpdates(false);
    EXPECT_EQ(TakeImage(), "");  // nothing while updates are off
    // The 3 selects the stream SET3 written above and comes back as set=3 in the description.
    CallDocumentEntry(document_, kDocSelectStyleSet, nullptr, {IntArg(3)});
    HostValue ignored;
    CallMethodById(cursor.get(), 77, ignored.get());
    EXPECT_TRUE(ApplyStyle(collection.get(), kTitleStyle));
    // Moves on from the title: the description below shows the title style on paragraph 0 and none
    // on paragraph 1.
    CallMethodById(cursor.get(), 75, ignored.get(), {IntArg(1)});
    EXPECT_FALSE(ApplyStyle(collection.get(), kBodyStyle));  // kind 1: not usable
    EXPECT_FALSE(ApplyStyle(collection.get(), L"小見出し(ｵｰﾄｽﾀｲﾙ)"));  // not in the set
    SetUpdates(true);

    const std::string image = TakeImage();
    // 54 bytes are the two headers of a BMP file, 14 and 40, so anything usable is longer.
    ASSERT_GT(image.size(), 54u);
    ASSERT_EQ(image.substr(0, 2), "BM");
    uint32_t bmpSize = 0;
    // A BMP file stores its own size in the four bytes at offset 2. What follows that many bytes
    // is the description, so the whole image has to be longer than bmpSize.
    std::memcpy(&bmpSize, image.data() + 2, 4);
    ASSERT_LT(bmpSize, image.size());
    const std::string description = image.substr(bmpSize);
    EXPECT_NE(description.find("sample=横書きサンプル\n"), std::string::npos) << description;
    EXPECT_NE(description.find("origin=P28_INIT.TBL\n"), std::string::npos);
    EXPECT_NE(description.find("set=3\n"), std::string::npos);
    EXPECT_NE(description.find("paragraph=0\t文書ﾀｲﾄﾙ(ｵｰﾄｽﾀｲﾙ)\t題名\n"), std::string::npos) << description;
    // The fields are index, style and text. The two tabs in a row are an empty style, since both
    // attempts on this paragraph were refused.
    EXPECT_NE(description.find("paragraph=1\t\t本文です\n"), std::string::npos);
    EXPECT_NE(description.find("call=doc.357(3)\n"), std::string::npos);
    EXPECT_NE(description.find("call=styled.14(1,\"文書ﾀｲﾄﾙ(ｵｰﾄｽﾀｲﾙ)\")\n"), std::string::npos);
    // The same state again: the same bytes, and only the calls since the last image.
    const std::string again = TakeImage();
    // Only the bitmap part is compared, because the list of calls behind it differs between the
    // two images.
    EXPECT_EQ(again.substr(0, bmpSize), image.substr(0, bmpSize));
    EXPECT_EQ(again.find("call=doc.357(3)"), std::string::npos);
    EXPECT_NE(again.find("call=view.2()"), std::string::npos);

    // These references would keep objects alive past ReleaseControl, and the counters below would
    // not reach zero.
    text.reset();
    cursor.reset();
    collection.reset();
    ReleaseControl();
    // Starting at -1 keeps a counter that was never filled in from passing as zero.
    LONG objects = -1, buffers = -1;
    Counters(&objects, &buffers);
    EXPECT_EQ(objects, 0);
    EXPECT_EQ(buffers, 0);
    EXPECT_NE(EventLog().find("release control live=0 buffers=0"), std::string::npos) << EventLog();
    DeleteTree(folder_);
}

TEST_F(DocControlTest, InPlaceActivationMakesAHiddenChildWindow) {
    wchar_t model[64] = {};
    // RegQueryValueW takes the size in bytes, not in characters.
    LONG size = sizeof model;
    EXPECT_EQ(RegQueryValueW(HKEY_CLASSES_ROOT, L"CLSID\\{4A9BBA75-DBC1-11E6-BD8E-005056C00008}\\InprocServer32", nullptr,
                             &size),
              ERROR_SUCCESS);
    HKEY server = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID\\{4A9BBA75-DBC1-11E6-BD8E-005056C00008}\\InprocServer32", 0,
                            KEY_READ, &server),
              ERROR_SUCCESS);
    DWORD bytes = sizeof model;
    // The buffer is used again and its earlier text replaced. If this query failed, the library
    // path would still be there and the comparison below would fail.
    RegQueryValueExW(server, L"ThreadingModel", nullptr, nullptr, reinterpret_cast<BYTE*>(model), &bytes);
    RegCloseKey(server);
    EXPECT_STREQ(model, L"Apartment");

    CreateControl();
    HWND parent = CreateWindowExW(0, L"STATIC", L"parent", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    IOleObject* object = nullptr;
    ASSERT_EQ(control_->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)), S_OK);
    IPersistStreamInit* persist = nullptr;
    ASSERT_EQ(control_->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)), S_OK);
    // A control without saved state is initialised through InitNew before it is activated.
    EXPECT_EQ(persist->InitNew(), S_OK);
    persist->Release();
    RECT rect = {0, 0, 0, 0};
    // Activation has to succeed without a client site and with an empty rectangle.
    EXPECT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, parent, &rect), S_OK);
    IOleInPlaceObject* inPlace = nullptr;
    ASSERT_EQ(control_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)), S_OK);
    HWND window = nullptr;
    ASSERT_EQ(inPlace->GetWindow(&window), S_OK);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(GetParent(window), parent);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_TRUE(GetWindowLongW(window, GWL_STYLE) & WS_CHILD);
    EXPECT_EQ(object->Close(OLECLOSE_NOSAVE), S_OK);
    // The parent still exists at this point, so it is Close that removed the child window.
    EXPECT_FALSE(IsWindow(window));
    inPlace->Release();
    object->Release();
    DestroyWindow(parent);
    // The runtime keeps the host's named objects of the library: it must stay loaded.
    ReleaseControl();
    auto canUnload = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(GetProcAddress(library_, "DllCanUnloadNow"));
    ASSERT_NE(canUnload, nullptr);
    // S_FALSE tells COM that the library is still in use, even though the control itself has been
    // released.
    EXPECT_EQ(canUnload(), S_FALSE);
}

TEST_F(DocControlTest, DateUserNameAndLayoutAnswers) {
    struct Case {
        ControlConfig config;
        const wchar_t* expectedDate;
        int expectedNameCode;  // of TryGetPropertyByName
    } cases[] = {
        {{L"Harune", L"", L"", 0}, L"2018/5/1", 0},
        {{L"", L"令和元年5月1日", L"", 0}, L"令和元年5月1日", 303},  // no user name: row 103, maker code 303
    };
    for (const Case& c : cases) {
        Configure(c.config);
        CreateControl();
        HostValue out;
        // The formatted date comes back through the first argument, a reference to out, and not as
        // the call's result.
        CallDocumentEntry(document_, kDocFormatDate, nullptr,
                          {RefArg(out.get()), TextArg(L"2018/5/1"), IntArg(1), IntArg(2), IntArg(2), IntArg(1), IntArg(4),
                           IntArg(1), IntArg(1), IntArg(1)});
        // Asserted before the text is read, because v.text is meaningful only in a string cell.
        ASSERT_EQ(out.cell.type(), kTypeString);
        EXPECT_STREQ(out.cell.v.text->units, c.expectedDate);
        // Declared outside the block so that it outlives the value it is taken from and keeps its
        // own reference.
        HostObject access(nullptr);
        {
            HostValue value;
            CallDocumentEntry(document_, kDocAccess, value.get());
            ValueToObjectRef(value.get(), &access.p);
        }
        HostValue name;
        // The Try form returns the failure as a code instead of raising it, so both cases can be
        // compared in the same way.
        const int code = TryGetPropertyByName(access.get(), L"CurrentAccessedBy", name.get());
        EXPECT_EQ(code, c.expectedNameCode);
        if (code == 0) {
            HostText text;
            preview::GetValueText(name.get(), text.get());
            EXPECT_STREQ(text.c_str(), L"Harune");
        }
        // Let go in every round before the control, which the next case creates afresh.
        access.reset();
        ReleaseControl();
    }
}

TEST_F(DocControlTest, WrongArgumentsAndConfiguredFailures) {
    // Makes method 9 of the text object fail with row 48; the checks after the loop rely on it.
    Configure({L"", L"", L"text.9", 48});
    CreateControl();
    HostValue result;
    struct Case {
        int entry;
        std::vector<ArgDesc> args;
        int row;
    } cases[] = {
        {kDocSelectStyleSet, {}, 76},
        {kDocSelectStyleSet, {IntArg(1), IntArg(2)}, 76},
        {kDocSelectStyleSet, {TextArg(L"3")}, 67},
        {kDocFormatDate, {IntArg(0), TextArg(L"x"), IntArg(1), IntArg(2), IntArg(2), IntArg(1), IntArg(4), IntArg(1),
                          IntArg(1), IntArg(1)}, 67},  // the out argument must be a reference
        {kDocSetAutoStyleStorage, {IntArg(1)}, 67},
        {30, {}, 113},  // a slot that is no entry
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RaisedRow([&] {
                      // The argument list is a braced list whose length is fixed when compiling,
                      // so each size used in the table needs its own call. The default serves the
                      // case with ten arguments.
                      switch (c.args.size()) {
                      case 0: CallDocumentEntry(document_, c.entry, result.get()); break;
                      case 1: CallDocumentEntry(document_, c.entry, result.get(), {c.args[0]}); break;
                      case 2: CallDocumentEntry(document_, c.entry, result.get(), {c.args[0], c.args[1]}); break;
                      default:
                          CallDocumentEntry(document_, c.entry, result.get(),
                                            {c.args[0], c.args[1], c.args[2], c.args[3], c.args[4], c.args[5], c.args[6],
                                             c.args[7], c.args[8], c.args[9]});
                      }
                  }),
                  c.row)
            << "entry " << c.entry << " with " << c.args.size() << " arguments";
    }
    HostObject text(Entry(kDocText));
    // The same call that succeeds in the sample test now raises the configured row.
    EXPECT_EQ(RaisedRow([&] { CallMethodById(text.get(), 9, result.get(), {TextArg(L"a\n")}); }), 48);
    EXPECT_EQ(RaisedRow([&] { CallMethodById(text.get(), 140, result.get(), {IntArg(0), BoolArg(0), BoolArg(0), BoolArg(0)}); }), -1);
    // The failing call is logged all the same, with the line end written as it is.
    EXPECT_NE(EventLog().find("call text.9(\"a\n"), std::string::npos);
}

TEST_F(DocControlTest, RootObjectsAreLookedUpOnceAndCreatedObjectsInitialisedOnce) {
    // Before any control exists the host's names are not registered: null, and asked again.
    EXPECT_EQ(GetRootObject(kRootProjects), nullptr);
    CreateControl();
    // The null answer from before was not kept as a result: an empty slot is looked up again, and
    // now the name is registered.
    HostObject projects(GetRootObject(kRootProjects));
    ASSERT_TRUE(projects);
    // The cache answers without a second lookup: the name may go away meanwhile.
    NvRegisterNamedObject(L"Projects", nullptr);
    HostObject again(GetRootObject(kRootProjects));
    EXPECT_EQ(again.get(), projects.get());
    HostObject workPlace(GetRootObject(kRootWorkPlace)), appLib(GetRootObject(kRootAppLib));
    EXPECT_TRUE(workPlace);
    EXPECT_TRUE(appLib);

    HostObject paper(GetRootObject(kRootPaperInformations));
    ASSERT_TRUE(paper);
    HostObject paperAgain(GetRootObject(kRootPaperInformations));
    EXPECT_EQ(paperAgain.get(), paper.get());
    HostObject printer(GetRootObject(kRootPrinterSetup));
    EXPECT_TRUE(printer);
    const std::string log = EventLog();
    // The call with 29 is made once, when the object is created. The second request is answered
    // from the cache, so searching on from just behind the first hit must find nothing.
    const size_t first = log.find("call paper.4(29)");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("call paper.4(29)", first + 1), std::string::npos);
}

}  // namespace
