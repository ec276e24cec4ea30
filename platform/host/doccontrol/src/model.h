// What one control holds: its settings, the loaded sample, the auto-style sets of the storage
// handed to it, the paragraphs with their styles, the calls made since the last image, and
// the rendered image.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>
#include <objidl.h>

namespace doccontrol {

struct Paragraph {
    std::wstring text;
    std::wstring style;  // empty: unstyled
};

struct ControlSettings {
    bool hasUserName = false;
    std::wstring userName;
    bool hasDateText = false;
    std::wstring dateText;
    int32_t layout = 1;
    std::string failMember;  // "<object>.<member>"
    uint32_t failRow = 0;
    std::wstring eventLog;

    static ControlSettings Read();
};

class DocModel {
public:
    explicit DocModel(ControlSettings settings) : settings_(std::move(settings)) {}
    ~DocModel();

    const ControlSettings& settings() const { return settings_; }

    // Every host call: written to the event log and kept for the next image; raises the
    // configured row when the call is the configured failing member.
    void Record(const std::string& call);
    // A line of the event log only (releases, counters).
    void Log(const std::string& line) const;

    void LoadSample(const std::wstring& path);
    void SetAutoStyleStorage(IStorage* storage);
    void SelectSet(int32_t set) { set_ = set; }
    // The kind of a style of the selected set, 0 when the set lacks it.
    int16_t StyleKind(const std::wstring& name) const;

    void InsertText(const std::wstring& text);
    size_t ParagraphCount() const { return paragraphs_.size(); }
    void FirstParagraph() { cursor_ = 0; }
    void NextParagraph(int32_t count) { cursor_ += count; }
    void StyleParagraph(const std::wstring& style);

    void SetDrawing(bool on) { drawing_ = on; }
    bool outlinePageBreak = true;

    // The image of the current state (BMP, then the description); null while drawing is off.
    BYTE* RenderImage(ULONG* size);

private:
    ControlSettings settings_;
    std::wstring sample_;
    std::wstring origin_;
    std::map<int32_t, std::vector<std::pair<int16_t, std::wstring>>> sets_;
    IStorage* storage_ = nullptr;
    int32_t set_ = 0;
    std::vector<Paragraph> paragraphs_;
    size_t cursor_ = 0;
    bool drawing_ = true;
    std::vector<std::string> calls_;
};

}  // namespace doccontrol
