/*
 * Fixed maps from the INI keys of an extracted template to the places their values take in the
 * registry or in a settings record. The rows are constant data handed out as spans; the view
 * migration walks its rows from first to last. In the option lists a row's position is itself
 * data, since it becomes the name of the registry value, while in the other two tables the row
 * names its target outright. Row counts are checked at compile time.
 */
#include "template_tables.h"

#include <iterator>

namespace {

// nKeyResponse is written as the value "1" and nCheckImageSize, the 27th row, as "27". A row
// inserted or removed would move the rows behind it to wrong names, so the order must stay.
constexpr OptionRow kOption101[] = {
    {"nKeyResponse", 1}, {"bStopLineEnd", 1}, {"bForbidFreeCursor", 1}, {"bReplaceInsert", 1},
    {"nInputReference", 1}, {"bInlineInput", 1}, {"bAutoChangeInputMode", 1}, {"nStartRange", 1},
    {"nExecutePosition", 1}, {"bKeyLineRanging", 1}, {"nRangingKeyOperation", 1},
    {"nPasteKeyPosition", 1}, {"bFreePosOverWrite", 1}, {"bMouseRanging", 1},
    {"bFloatingCommand", 1}, {"bTabInsideKeisenCell", 1}, {"bFrameSelectBehindChar", 1},
    {"bSakuzuSelect", 1}, {"bLineFrame", 1}, {"bKsenCursorMoveMin", 1},
    {"bKsenCursorStopLineEnd", 1}, {"bSelCellInKsen", 1}, {"bDispFrameButton", 1},
    {"nCursorOutOfScreen", 1}, {"bInputHidePointer", 1}, {"bDispKeisenBtn", 1},
    {"nCheckImageSize", 1}};

// Rows of kind 0 are not written but keep their place in the count: nCursorInfoToolTip is row 10,
// so nUndo further on is still "13". Deleting such a row would shift the rest.
constexpr OptionRow kOption102[] = {
    {"bHyperLink", 1}, {"bSpaceToIndent", 1}, {"bSupplementPair", 1}, {"bNumberToRenban", 1},
    {"bSucceedRenban", 1}, {"bKXKeyAssignment", 1}, {"nESCMenu", 1}, {"bKeisenSize", 1},
    {"nKeisenSize", 1}, {"nCursorInfoToolTip", 0}, {"bRangingToolTip", 1},
    {"bBungoKeyAssignment", 1}, {"nUndo", 1}, {"bDenyHyperLinkJump", 0}, {"bOperationHint", 1},
    {"bAutoCallTbx", 1}, {"bCorrectSpace", 1}, {"bCorrectSpaceAtEnd", 0}, {"bConfirmDelNotes", 1},
    {"bCharSizingKey", 1}, {"bStrongCursorLine", 1}, {"bEditSymbolType", 0},
    {"bShortCutMenuByInsert", 1}, {"bAddableSheet", 1}, {"bEuroCapLarge", 1},
    {"bEuro2ndSmall", 1}, {"bEuroWeekLarge", 1}, {"bEuroMonthLarge", 1},
    {"bEuroCorrectCapsLock", 1}, {"nHyperLinkBrowser", 1}, {"nESCMenu2", 1},
    {"nF1KeyPreType", 1}, {"bFKEYEditCharFrame", 1}, {"bBookHeaderFooter", 1},
    {"bDialogKeyHint", 1}, {"nIndentActionForRange", 1}, {"bCross", 1}, {"nCtrlSpaceAssign", 1},
    {"bCtrlTab", 1}, {"bTTipDisp", 1}, {"bModkeyList", 1}, {"bDispFontName", 1},
    {"nChangeIndent", 1}, {"bDraftCursorWidth", 1}, {"bDispWarningMsg", 1},
    {"bLayoutFrameSize", 1}};

// The one option list with texts. sSaveDisp, row 20, becomes a REG_SZ, while the three rows of
// kind 3 become binary: strDirectory is row 26, so its folder goes into the value "26" as the
// marker 4 followed by UTF-16.
constexpr OptionRow kOption103[] = {
    {"bSaveBackup", 1}, {"bAutoBackup", 1}, {"bConfirmBackup", 1}, {"nBackupIntervalTime", 1},
    {"nBackupWaitTime", 1}, {"bAutoHeadline", 1}, {"bFastLoad", 1}, {"bFastSave", 1},
    {"bSaveOriginalFileType", 1}, {"bLoadHistory", 1}, {"nLoadHistory", 1},
    {"bDocumentFileFolder", 1}, {"strDocumentFileFolder", 3}, {"nSaveType", 0},
    {"nGazouwakuSize", 1}, {"bSyutaCheck", 1}, {"bAutoFileName", 1}, {"bCellText", 0},
    {"wRetCode", 0}, {"sSaveDisp", 2}, {"nAutoFileNameFrom", 1}, {"strAutoFileNameStyle", 3},
    {"sCurrentDirectory", 0}, {"bCheckFile", 1}, {"bCheckDirectory", 1}, {"strDirectory", 3},
    {"bSaveAsWordAuto", 1}, {"bReadViewSetting", 1}, {"bSaveRelatedDocInfo", 1}};

// The leading backslash joins a subkey to the work key's path. List 102 writes numbers alone,
// which fit a buffer of 31 characters; list 103 holds folder texts and needs the long one.
constexpr OptionList kOptionLists[] = {
    {"\\USER\\Dialog2\\101", 1024, kOption101},
    {"\\USER\\Dialog2\\102", 31, kOption102},
    {"\\USER\\Dialog2\\103", 1024, kOption103}};

// Here the key doubles as the name of the registry value, so DocJFont in the INI becomes the value
// DocJFont and the order of the rows carries no meaning. A kind 1 row with an empty text is left
// out rather than written as 0.
constexpr DocumentRow kDocument[] = {
    {"FFontHRatio", 1}, {"FFontSize", 1}, {"FFontVRatio", 1}, {"FMargin", 1},
    {"FnoteJFont", 2}, {"FnoteKFont", 2}, {"FnoteNFont", 2}, {"FnoteRFont", 2},
    {"FNumber", 1}, {"FootnoteMarkPos", 1}, {"FootnoteMarkCross", 1}, {"FPosition", 1},
    {"FPrint", 1}, {"MarginUnit", 1}, {"DocJFont", 2}, {"DocKFont", 2}, {"DocLineNoFont", 2},
    {"DocNFont", 2}, {"DocRFont", 2}, {"IndentColumn", 1}, {"PgDeco", 2}, {"PnumJFont", 2},
    {"PnumKFont", 2}, {"PnumNFont", 2}, {"PnumRFont", 2}};

// The first row sends ViewType of [View] to element 5 of record 7. A record number used here must
// also stand in kViewRecords of template_view.cpp, otherwise no accessor matches and the value is
// dropped. CharClorType and CharColorType share element 5 in records 1 and 2; if an INI holds
// both, the later row wins, which is CharColorType for record 1 and CharClorType for record 2.
constexpr ViewRow kView[] = {
    {"View", "ViewType", 7, 5},
    {"View_OutLine", "ViewType", 7, 6},
    {"View_Common", "DisplayCharInformation", 7, 0},
    {"View_Common", "DisplayFunctionKey", 7, 1},
    {"View", "ThinkingBar", 7, 8},
    {"View_Common", "ScreenType", 0, 0}, {"View_Common", "VScrollBar", 0, 1},
    {"View_Common", "HScrollBar", 0, 2}, {"View_Common", "FullScreen", 0, 5},
    {"View_Common", "SheetTabPos", 0, 10}, {"View_Common", "SheetTab", 0, 11},
    {"View_Common", "CharAttribute", 0, 6}, {"View_Common", "KeisenType", 0, 8},
    {"View_Common", "EditMarkType", 0, 12}, {"View_Common", "ReturnMark", 0, 3},
    {"View_Common", "EditMark", 0, 4}, {"View_Common", "TabSpace", 0, 7},
    {"View_Common", "CFrameHilite", 0, 13},
    {"View_Draft", "PicoutContents", 0, 9}, {"View_Draft", "ZoomSpecial", 1, 0},
    {"View_Draft", "Zoom", 1, 1}, {"View_Draft", "HRuler", 1, 6}, {"View_Draft", "RulerUnit", 1, 7},
    {"View_Draft", "LineAttribute", 1, 10}, {"View_Draft", "RankTree", 1, 17},
    {"View_Draft", "PageDivide", 1, 9}, {"View_Draft", "LineNumber", 1, 11},
    {"View_Draft", "LinePitch", 1, 14}, {"View_Draft", "LinePitchUnit", 1, 15},
    {"View_Draft", "BetweenLine", 1, 12}, {"View_Draft", "BetweenLineType", 1, 18},
    {"View_Draft", "BetweenLineColor", 1, 13}, {"View_Draft", "FigureMark", 1, 16},
    {"View_Draft", "CommentLine", 1, 8}, {"View_Draft", "BackColorType", 1, 3},
    {"View_Draft", "BackColor", 1, 2}, {"View_Draft", "CharClorType", 1, 5},
    {"View_Draft", "CharColorType", 1, 5}, {"View_Draft", "CharColor", 1, 4},
    {"View_Image", "ZoomSpecial", 2, 1}, {"View_Image", "Zoom", 2, 0},
    {"View_Image", "MultiPageNumber", 2, 6}, {"View_Image", "HRuler", 2, 11},
    {"View_Image", "VRuler", 2, 12}, {"View_Image", "RulerUnit", 2, 13},
    {"View_Image", "MarginArea", 2, 14}, {"View_Image", "DoubleLeaf", 2, 20},
    {"View_Image", "LineAttribute", 2, 21}, {"View_Image", "MarginLine", 2, 15},
    {"View_Image", "MarginLinePattern", 2, 16}, {"View_Image", "MarginLineColor", 2, 17},
    {"View_Image", "BetweenLine", 2, 18}, {"View_Image", "BetweenLineType", 2, 22},
    {"View_Image", "BetweenLineColor", 2, 19}, {"View_Image", "OLEFrame", 2, 7},
    {"View_Image", "AtlasFrame", 2, 10}, {"View_Image", "BackColorType", 2, 3},
    {"View_Image", "BackColor", 2, 2}, {"View_Image", "CharColorType", 2, 5},
    {"View_Image", "CharClorType", 2, 5}, {"View_Image", "CharColor", 2, 4},
    {"View_Image", "PageBreakArea", 2, 23}, {"View_Image", "PaperCenterAlign", 2, 24},
    {"View_Print", "ZoomSpecial", 3, 1}, {"View_Print", "Zoom", 3, 0},
    {"View_Print", "MultiPageNumber", 3, 2}, {"View_Print", "HRuler", 3, 3},
    {"View_Print", "VRuler", 3, 4}, {"View_Print", "RulerUnit", 3, 5},
    {"View_Print", "PaperCenterAlign", 3, 7},
    {"View_OutLine", "ZoomSpecial", 13, 0}, {"View_OutLine", "Zoom", 13, 1},
    {"View_OutLine", "BackColor", 13, 2}, {"View_OutLine", "BackColorType", 13, 3},
    {"View_OutLine", "CharColor", 13, 4}, {"View_OutLine", "CharColorType", 13, 5},
    {"View_OutLine", "HRuler", 13, 6}, {"View_OutLine", "BetweenLine", 13, 8},
    {"View_OutLine", "BetweenLineType", 13, 11}, {"View_OutLine", "BetweenLineColor", 13, 9},
    {"View_OutLine", "ViewLevel", 13, 12},
    {"View_MultiView", "BackColorType", 14, 3}, {"View_MultiView", "BackColor", 14, 2},
    {"View_MultiView", "CharColorType", 14, 5}, {"View_MultiView", "CharColor", 14, 4},
    {"View_MultiView", "ZoomSpecial", 14, 0}, {"View_MultiView", "Zoom", 14, 1},
    {"View_MultiView", "PageDivide", 14, 7}, {"View_MultiView", "BetweenLine", 14, 9},
    {"View_MultiView", "BetweenLineType", 14, 12}, {"View_MultiView", "BetweenLineColor", 14, 10},
    {"View_MultiView", "FigureMark", 14, 11}};

// A row lost or doubled by an edit would rename the values behind it without an error, so the
// counts are fixed here. Two swapped rows still pass.
static_assert(std::size(kOption101) == 27 && std::size(kOption102) == 46 && std::size(kOption103) == 29);
static_assert(std::size(kDocument) == 25);
static_assert(std::size(kView) == 92);

}  // namespace

// The spans point into constants of static storage, so callers may keep them and own nothing.
std::span<const OptionList> OptionMigrationTable() { return kOptionLists; }
std::span<const DocumentRow> DocumentMigrationTable() { return kDocument; }
std::span<const ViewRow> ViewMigrationTable() { return kView; }
