/*
 * Writes one preference through the store and, when the store refuses, traces the section and key
 * and shows a warning box. The caller kind chosen at construction sets the box's caption.
 */
#include "window/prefs/PreferenceWriter.h"

#include <string>

#include "window/prefs/PreferenceStore.h"
#include "window/prefs/PreferenceTextIds.h"
#include "window/prefs/PrefsTrace.h"
#include "window/services/WindowServices.h"

namespace qrn::window::prefs {

PreferenceWriter::PreferenceWriter(PreferenceStore& store, WindowServices& services, Caller caller)
    : m_store(store), m_services(services), m_caller(caller) {}

bool PreferenceWriter::Write(std::string_view section, std::string_view key, std::string_view value) {
    if (m_store.WriteString(section, key, value)) return true;
    // Copied into std::string because a string_view need not end in a NUL, and %s needs one.
    const std::string sectionText(section);
    const std::string keyText(key);
    PREFS_TRACE("PreferenceWriter::Write() - [%s] %s not written\n", sectionText.c_str(), keyText.c_str());
    ReportFailure();
    return false;
}

void PreferenceWriter::ReportFailure() {
    MessageBoxRequest box;
    box.text = m_services.Text(kTextSettingFailed);
    // A dialog's box keeps an empty caption, which shows the application title.
    if (m_caller == Caller::kMainWindow) box.caption = m_services.Text(kTextWarningCaption);
    box.icon = MessageIcon::kWarning;
    m_services.ShowMessageBox(box);
}

}  // namespace qrn::window::prefs
