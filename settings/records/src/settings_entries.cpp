/*
 * Maps record numbers and element indexes to the places where the settings are stored. A number
 * picks a row of one constant table; the row's kind, base and key name or number give the path,
 * and its name table turns an element index into a name. The accessor selects a row first and then
 * asks for its path and names. Everything is constant and found by position, so the order of rows
 * and names is part of the contract with callers.
 */
#include "settings_entries.h"

#include <iterator>

namespace {

// The position in each name table is the element index callers pass: here 7 is "TabSpace". Append
// new names at the end; inserting or reordering shifts the meaning of the later indexes.
const char* const kCommon[] = {"ScreenType", "VScrollBar", "HScrollBar", "ReturnMark", "EditMark",
                               "FullScreen", "CharAttribute", "TabSpace", "KeisenType",
                               "PickOutContents", "SheetTabPos", "SheetTab", "EditMarkType",
                               "CFrameHighlight"};
const char* const kDraft[] = {"ZoomSpecial", "Zoom", "BackColor", "BackColorType", "CharColor",
                              "CharColorType", "HRuler", "RulerUnit", "CommentLine", "PageDivide",
                              "LineAttribute", "LineNumber", "BetweenLine", "BetweenLineColor",
                              "LinePitch", "LinePitchUnit", "FigureMark", "RankTree",
                              "BetweenLineType"};
// Indexes do not carry over between tables: 0 is "Zoom" here but "ZoomSpecial" in kDraft, and
// "HRuler" is 11 here but 6 there.
const char* const kImage[] = {"Zoom", "ZoomSpecial", "BackColor", "BackColorType", "CharColor",
                              "CharColorType", "MultiPageNumber", "OLEFrame", "OLEFrameLine",
                              "ActivateOLEFrame", "AtlasFrame", "HRuler", "VRuler", "RulerUnit",
                              "MarginArea", "MarginLine", "MarginLinePattern", "MarginLineColor",
                              "BetweenLine", "BetweenLineColor", "DoubleLeaf", "LineAttribute",
                              "BetweenLineType", "PageBreakArea", "PaperCenterAlign"};
const char* const kPrint[] = {"Zoom", "ZoomSpecial", "MultiPageNumber", "HRuler", "VRuler",
                              "RulerUnit", "Page", "PaperCenterAlign"};
const char* const kPreview[] = {"Zoom", "ZoomSpecial", "Page"};
// Rows 5 and 6 share this table, so index 4 is "VInterval" in both and a change affects both
// records.
const char* const kGrid[] = {"Display", "Pattern", "Color", "Unit", "VInterval", "HInterval",
                             "LCVInterval", "LCHInterval", "VSnapDivide", "HSnapDivide",
                             "LCVSnapDivide", "LCHSnapDivide", "AdjustMargin", "SnapMode",
                             "IsAdjustMargin"};
// These strings are the keys looked up in the stored blob, so a name spelled differently would no
// longer find the element saved under the present one.
const char* const kOperation[] = {"DisplayCharInfomation", "DisplayFunctionKey",
                                  "ScreenReadability", "FinalView", "FinalViewTBXDisp",
                                  "ViewType", "OutlineViewType", "MultiViewViewType",
                                  "ThinkingBar"};
const char* const kFile[] = {"Album", "PageStyle", "ParagraphStyle", "Calculation", "PrintStyle",
                             "TableStyle", "Menu", "ToolBox", "SystemMacro", "Key"};
const char* const kOutline[] = {"ZoomSpecial", "Zoom", "BackColor", "BackColorType", "CharColor",
                                "CharColorType", "HRuler", "VRuler", "BetweenLine",
                                "BetweenLineColor", "FigureMark", "BetweenLineType", "ViewLevel"};
// Agrees with kOutline up to index 6, then differs: 7 is "PageDivide" here and "VRuler" there.
const char* const kMultiView[] = {"ZoomSpecial", "Zoom", "BackColor", "BackColorType",
                                  "CharColor", "CharColorType", "HRuler", "PageDivide", "VRuler",
                                  "BetweenLine", "BetweenLineColor", "FigureMark",
                                  "BetweenLineType", "DisplayLine"};

// Fills two fields of a row, the table and its count, so the two cannot drift apart: kPreview
// gives a count of 3. It needs a real array, since std::size rejects a pointer.
#define NAMES(table) table, static_cast<int>(std::size(table))

// A row is found by its position, not by the number in its second field, so the two must stay
// equal. Numbered key rows have no name table, as their index is itself the value name.
const SettingsEntry kEntries[kSettingsEntryCount] = {
    {kRecordBlobByName, 0, "System\\Pane\\Common", 0, NAMES(kCommon), 1, 0},
    {kRecordBlobByName, 1, "System\\Pane\\Draft", 0, NAMES(kDraft), 1, 0},
    {kRecordBlobByName, 2, "System\\Pane\\Image", 0, NAMES(kImage), 1, 0},
    {kRecordBlobByName, 3, "System\\Pane\\Print", 0, NAMES(kPrint), 1, 0},
    {kRecordBlobByName, 4, "System\\Pane\\Preview", 0, NAMES(kPreview), 1, 0},
    {kRecordBlobByName, 5, "System\\Pane\\Grid", 0, NAMES(kGrid), 1, 0},
    {kRecordBlobByName, 6, "System\\Pane\\DrawGrid", 0, NAMES(kGrid), 1, 0},
    {kRecordBlobByName, 7, "System\\General\\Operation", 0, NAMES(kOperation), 1, kRecordUserOnly},
    {kRecordBlobByName, 8, "System\\General\\File", 0, NAMES(kFile), 1, kRecordUserOnly},
    {kRecordKeyByNumber, 9, nullptr, 100, nullptr, 0, 4, kRecordUserOnly},
    {kRecordKeyByNumber, 10, nullptr, 101, nullptr, 0, 4, kRecordUserOnly},
    {kRecordKeyByNumber, 11, nullptr, 102, nullptr, 0, 4, kRecordUserOnly},
    {kRecordKeyByNumber, 12, nullptr, 102, nullptr, 0, 4, kRecordUserOnly},
    {kRecordBlobByName, 13, "System\\Pane\\Outline", 0, NAMES(kOutline), 1, 0},
    {kRecordBlobByName, 14, "System\\Pane\\MultiView", 0, NAMES(kMultiView), 1, 0},
};

#undef NAMES

// The texts of the key bases, by base number.
const char* BaseText(int base) {
    // Each text ends in a separator, so the key name or number can follow directly. An unknown
    // base adds nothing to the path.
    switch (base) {
        case 1: return "Pelm\\Temp\\USER\\";
        case 3: return "Pelm\\Temp\\USER\\Dialog\\";
        case 4: return "Pelm\\Temp\\USER\\Dialog2\\";
        case 5: return "Pelm\\Temp\\SETUP\\";
        default: return "";
    }
}

}  // namespace

const SettingsEntry* FindSettingsEntry(int n) {
    return n >= 0 && n < kSettingsEntryCount ? &kEntries[n] : nullptr;
}

// Row 9 gives "SOFTWARE\Norvane\Pelm\Temp\USER\Dialog2\100", while row 1 gives
// "Pelm\Temp\USER\System\Pane\Draft". Blob paths leave out the prefix because the profile
// functions take a path below it.
std::string SettingsEntryPath(const SettingsEntry& entry) {
    const bool keyRecord = entry.kind == kRecordKeyByNumber || entry.kind == kRecordKeyByName;
    std::string path = keyRecord ? "SOFTWARE\\Norvane\\" : "";
    path += BaseText(entry.base);
    path += entry.kind == kRecordKeyByNumber ? std::to_string(entry.keyNumber)
                                             : std::string(entry.keyName ? entry.keyName : "");
    return path;
}

// Null stands for a record without names and for an index outside its table: for kPreview, 2 gives
// "Page" and 3 gives null.
const char* SettingsElementName(const SettingsEntry& entry, int index) {
    return entry.names && index >= 0 && index < entry.nameCount ? entry.names[index] : nullptr;
}
