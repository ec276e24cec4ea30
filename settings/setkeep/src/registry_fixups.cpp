// The per-version fix-ups of the registry settings, applied to the copy in the work key: older
// versions stored some settings with values that 28.0 reads differently.
#include <cstdint>

#include "registry_step.h"
#include "settings/settings_accessor.h"
#include "work_key.h"

namespace {

struct Fixup {
    int newestVersion;  // applied to this version and older ones
    int record;
    int element;
    int32_t to;
    bool onlyFrom;  // change only the value `from`, else set whatever is there
    int32_t from;
};

constexpr Fixup kFixups[] = {
    {99, 7, 6, 2, true, 1},         // "OutlineViewType" 1 of every version becomes 2
    {15, 2, 24, 1, false, 0},       // "PaperCenterAlign" of the image pane
    {15, 3, 7, 1, false, 0},        // "PaperCenterAlign" of the print pane
    {18, 7, 2, 0x1040, false, 0},   // "ScreenReadability"
};

}  // namespace

void ApplyRegistryFixups(int version) {
    SettingsAccessor accessor;
    for (const Fixup& fix : kFixups) {
        if (version > fix.newestVersion) continue;
        // A record that does not open, or an element that is no integer, leaves the setting as
        // it was copied; a blob that cannot be read skips only this fix-up.
        RunGuarded([&] {
            int32_t value = 0;
            if (!accessor.Open(fix.record) || !accessor.ReadInteger(fix.element, &value)) return;
            if (!fix.onlyFrom || value == fix.from) accessor.WriteInteger(fix.element, fix.to);
        });
    }
    RunGuarded([&] { accessor.Close(); });
}
