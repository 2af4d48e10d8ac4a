/*
 * Reads and writes the toolbox's two GoogleMap check boxes. Each write builds a dialog-kind
 * PreferenceWriter, so a failure box carries the application title.
 */
#include "window/prefs/ToolboxPreferences.h"

#include "window/prefs/PreferenceKeys.h"
#include "window/prefs/PreferenceStore.h"
#include "window/prefs/PreferenceWriter.h"

namespace qrn::window::prefs {

namespace {

bool WriteFlag(PreferenceStore& store, WindowServices& services, std::string_view key, bool on) {
    PreferenceWriter writer(store, services, PreferenceWriter::Caller::kDialog);
    // The flags are stored as "1" or "0".
    return writer.Write(kSectionGoogleMap, key, on ? "1" : "0");
}

}  // namespace

bool ToolboxPreferences::ReadMapDefaultVisible(const PreferenceStore& store) {
    // Compared as text, so only an exact "1" counts. "2" or " 1" reads as false, and a missing key
    // reads as true.
    return store.ReadString(kSectionGoogleMap, kKeyEnable, "1") == "1";
}

bool ToolboxPreferences::ReadShowGpsInfo(const PreferenceStore& store) {
    // Parsed as an integer, so "2" is true, "-1" reads as 0 and is false, and a value without
    // digits gives the fallback 1.
    return store.ReadInteger(kSectionGoogleMap, kKeyShowInfo, 1) != 0;
}

bool ToolboxPreferences::WriteMapDefaultVisible(PreferenceStore& store, WindowServices& services,
                                                bool visible) {
    return WriteFlag(store, services, kKeyEnable, visible);
}

bool ToolboxPreferences::WriteShowGpsInfo(PreferenceStore& store, WindowServices& services, bool shown) {
    return WriteFlag(store, services, kKeyShowInfo, shown);
}

}  // namespace qrn::window::prefs
