/*
 * Reads the main window's start-up preferences and writes its exit ones, each call through one
 * PreferenceWriter. ReadAtStart reads the map switch, the map page, the GPS panel flag, the
 * G-sensor switch and the backup folder, in that order. It writes back only the switches that were
 * not "1" and a folder that no longer exists.
 */
#include "window/prefs/MainWindowPreferences.h"

#include <string_view>

#include "window/prefs/BackupFolder.h"
#include "window/prefs/LanguagePreference.h"
#include "window/prefs/PreferenceKeys.h"
#include "window/prefs/PreferenceStore.h"
#include "window/prefs/PreferenceWriter.h"

namespace qrn::window::prefs {

namespace {

std::string_view Flag(bool on) {
    return on ? "1" : "0";
}

// A window switch: "1" on; empty the skin's default; anything else off. All but "1" are written
// back as the value now in force.
bool ReadWindowSwitch(PreferenceWriter& writer, std::string_view section, bool skinDefault) {
    // Empty is the fallback, so a missing key and an empty value both take the skin's default.
    const std::string value = writer.Store().ReadString(section, kKeyEnable, "");
    if (value == "1") return true;
    // A value such as "yes" gives false whatever the skin says, and "0" is written in its place; a
    // stored "0" is written again unchanged.
    const bool enabled = value.empty() && skinDefault;
    writer.Write(section, kKeyEnable, Flag(enabled));
    return enabled;
}

}  // namespace

MainWindowPreferences::AtStart MainWindowPreferences::ReadAtStart(PreferenceStore& store,
                                                                  WindowServices& services,
                                                                  const SkinDefaults& skin) {
    PreferenceWriter writer(store, services, PreferenceWriter::Caller::kMainWindow);
    AtStart start;
    start.mapEnabled = ReadWindowSwitch(writer, kSectionGoogleMap, skin.mapVisible);

    // Only "1" picks the second page; any other value, a missing one included, leaves 0 and is not
    // written back.
    const std::string select = store.ReadString(kSectionGoogleMap, kKeySelect, "");
    if (select == "1") start.mapChoice = 1;

    start.showInfo = store.ReadInteger(kSectionGoogleMap, kKeyShowInfo, 0);
    start.gsensorEnabled = ReadWindowSwitch(writer, kSectionGSensor, skin.gsensorVisible);

    const std::string folder = store.ReadString(kSectionFolderPath, kKeyPath, "");
    // An empty path means no backup folder and is left alone; a path whose folder is gone is
    // overwritten with an empty value, so the next start reads none.
    if (!folder.empty()) {
        if (BackupFolder::Exists(folder)) {
            start.backupFolder = BackupFolder::WithTrailingSlash(folder);
        } else {
            writer.Write(kSectionFolderPath, kKeyPath, "");
        }
    }
    return start;
}

void MainWindowPreferences::WriteAtExit(PreferenceStore& store, WindowServices& services,
                                        const AtExit& state) {
    PreferenceWriter writer(store, services, PreferenceWriter::Caller::kMainWindow);
    writer.Write(kSectionGoogleMap, kKeyEnable, Flag(state.mapWindowExists));
    // Any other value leaves the stored page as it was.
    if (state.mapChoice == 0 || state.mapChoice == 1) {
        writer.Write(kSectionGoogleMap, kKeySelect, Flag(state.mapChoice == 1));
    }
    writer.Write(kSectionGSensor, kKeyEnable, Flag(state.gsensorWindowExists));
    // The language is stored in decimal, the form LanguagePreference::Read parses.
    writer.Write(kSectionSystem, kKeyLanguageId, LanguagePreference::Format(state.language));
}

}  // namespace qrn::window::prefs
