#pragma once
// The preferences the toolbox shows and sets: whether the map window opens at start ("Default
// Visible") and whether the GPS panel is shown. The toolbox ticks both for a file without these
// keys, unlike the main window, which takes the skin's default and 0 for them.
#include <string_view>

namespace qrn::window {
class WindowServices;
}

namespace qrn::window::prefs {

class PreferenceStore;

class ToolboxPreferences {
public:
    static bool ReadMapDefaultVisible(const PreferenceStore& store);
    static bool ReadShowGpsInfo(const PreferenceStore& store);
    // Store the check box's state; false after showing the failure box.
    static bool WriteMapDefaultVisible(PreferenceStore& store, WindowServices& services, bool visible);
    static bool WriteShowGpsInfo(PreferenceStore& store, WindowServices& services, bool shown);
};

}  // namespace qrn::window::prefs
