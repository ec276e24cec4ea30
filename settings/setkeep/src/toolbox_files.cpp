// The template's own tool-box and menu files, over the ones the file-list backup copied.
#include "backup_ini.h"
#include "file_handle.h"
#include "template_reader.h"

bool TypeTemplateReader::ExtractToolAndMenuStreams(const char* folder) {
    TemplateStreamExtractor extractor;
    if (!extractor.Attach(files_.get(), folder) || !extractor.ExtractStream(L"stacklist.inf"))
        return false;
    PathBytes list;
    if (!JoinPath(list, folder, "stacklist.inf")) return false;
    // The streams named there are extracted under fixed names: a name read from the template
    // never becomes a path.
    for (const char* key : {"TLX", "MNU"}) {
        wchar_t stream[256];
        IniReadWideFrom(list, "FileList", key, stream, 256);
        if (stream[0]) extractor.ExtractStreamTo(stream, key);
    }
    return true;
}

bool TypeTemplateReader::CopyTemplateToolFiles() {
    PathBytes folder;
    char toolBox[256];
    char menu[256];
    IniRead("System", "Folder", folder, kPathSize);
    IniRead("ToolBox", "Filename", toolBox, sizeof toolBox);
    IniRead("Menu", "Filename", menu, sizeof menu);
    if (!IsBareFileName(folder) || !IsBareFileName(toolBox) || !IsBareFileName(menu)) return false;

    TemplateWorkFolder work;
    if (!work.Make() || !ExtractToolAndMenuStreams(work.path())) return false;
    PathBytes target;
    if (!BackupFolderPath(target, folder)) return false;
    const struct {
        const char* extracted;
        const char* backedUp;
    } copies[] = {{"TLX", toolBox}, {"MNU", menu}};
    for (const auto& copy : copies) {
        PathBytes from;
        PathBytes to;
        if (!JoinPath(from, work.path(), copy.extracted) || !JoinPath(to, target, copy.backedUp) ||
            !CopyFileOver(from, to))
            return false;
    }
    return true;
}
