#pragma once
// Writes preferences for a window and tells the user about each write that failed, with a
// warning box (text 310). The main window's boxes carry the caption "Warning"; a dialog's carry
// the application title.
#include <string_view>

namespace qrn::window {
class WindowServices;
}

namespace qrn::window::prefs {

class PreferenceStore;

class PreferenceWriter {
public:
    enum class Caller { kMainWindow, kDialog };

    PreferenceWriter(PreferenceStore& store, WindowServices& services, Caller caller);

    // Writes one key; on failure shows the box and returns false.
    bool Write(std::string_view section, std::string_view key, std::string_view value);
    PreferenceStore& Store() { return m_store; }

private:
    void ReportFailure();

    PreferenceStore& m_store;
    WindowServices& m_services;
    Caller m_caller;
};

}  // namespace qrn::window::prefs
