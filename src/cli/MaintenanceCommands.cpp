// qrn settings, password, firmware and speedtest: the toolbox's card functions, with its
// messages as their output.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/TextIds.h"
#include "cli/CardArgument.h"
#include "cli/CardCommands.h"
#include "cli/CardPassword.h"
#include "cli/ExitCode.h"
#include "cli/InitResult.h"
#include "cli/ProgressBar.h"
#include "cli/TextOutput.h"
#include "maintenance/CDiskSystem.h"
#include "maintenance/SettingsSector.h"
#include "platform/BlockDevice.h"

namespace qrn::cli {
namespace {

// On failure this prints ResolveCard's error and sets the caller's exitCode to kExitFailed, so the
// caller can simply return it.
bool Resolve(const std::string& card, std::string* driveText, int& exitCode) {
    std::string error;
    if (ResolveCard(card, driveText, &error)) return true;
    std::fprintf(stderr, "qrn: %s\n", error.c_str());
    exitCode = kExitFailed;
    return false;
}

// The toolbox's message for an operation's -1, and the exit code of what lay behind it.
int ReportNotOpened(const CDiskSystem& disk, const std::string& driveText) {
    // A busy card returns kExitFailed without the make-sure text. Otherwise the text is printed,
    // and the exit code is chosen in order: no recorder layout, then access denied, then plain
    // failure.
    if (ReportedCardBusy(disk.LastError())) return kExitFailed;
    std::fprintf(stderr, "%s\n", MakeSureDiskText(driveText).c_str());
    if (disk.FoundNoRecorderLayout()) return kExitNotRecorderCard;
    return platform::IsAccessDenied(disk.LastError()) ? kExitPermissionDenied : kExitFailed;
}

struct SettingsOptions {
    // An empty optional means the option was not given. Settings uses that to decide which values
    // come from the card.
    std::optional<std::string> resolution, fps, tv, mic, gsensor;
    std::optional<int> timezone;
};

// Accepts exactly "X,Y,Z", with whitespace allowed around the numbers and at the end, each value
// within kGSensorMin..kGSensorMax. "5, 10 ,20" passes. "5,10" fails at the read, and "5,10,20x"
// fails the end check. Axes may be partly written on failure.
bool ParseGSensor(const std::string& text, int axes[3]) {
    std::istringstream in(text);
    char comma1 = 0, comma2 = 0;
    if (!(in >> axes[0] >> comma1 >> axes[1] >> comma2 >> axes[2]) || comma1 != ',' || comma2 != ',')
        return false;
    in >> std::ws;
    if (!in.eof()) return false;
    for (int i = 0; i < 3; ++i)
        if (axes[i] < settings::kGSensorMin || axes[i] > settings::kGSensorMax) return false;
    return true;
}

std::string TimeZoneText(int hours) {
    char text[32];
    // Positive hours get an explicit plus: 8 gives "GMT +8", -5 gives "GMT -5", and 0 gives "GMT
    // 0".
    std::snprintf(text, sizeof text, hours > 0 ? "GMT +%d" : "GMT %d", hours);
    return text;
}

// The device block and the time zone each have their own present mark in the sector, so either can
// be reported missing while the other is shown. A nonzero byte selects 720P, 30, PAL and
// microphone off.
void PrintSettings(const uint8_t* sector) {
    if (sector[settings::kDevicePresent] == settings::kPresentMark) {
        PrintText(stdout, kTextResolutionLine, sector[settings::kResolution] != 0 ? "720P" : "VGA");
        PrintText(stdout, kTextFrameRateLine, sector[settings::kFrameRate] != 0 ? "30" : "15");
        PrintText(stdout, kTextTvOutLine, sector[settings::kTvOut] != 0 ? "PAL" : "NTSC");
        const std::string microphone = Text(sector[settings::kMicrophoneOff] != 0 ? kTextOff : kTextOn);
        PrintText(stdout, kTextMicrophoneLine, microphone.c_str());
        PrintText(stdout, kTextGSensorLine, int{sector[settings::kGSensorX]},
                  int{sector[settings::kGSensorY]}, int{sector[settings::kGSensorZ]});
    } else {
        PrintText(stdout, kTextNoDeviceSettings);
    }
    if (sector[settings::kTimeZonePresent] == settings::kPresentMark)
        PrintText(stdout, kTextTimeZoneLine,
                  TimeZoneText(static_cast<int8_t>(sector[settings::kTimeZone])).c_str());
    else
        PrintText(stdout, kTextNoTimeZone);
}

// The G-sensor text is checked before the card is read, so a bad value costs no card access. With
// no options at all, the sector is only printed.
int Settings(const std::string& card, const SettingsOptions& o) {
    int exitCode = kExitOk;
    std::string driveText;
    if (!Resolve(card, &driveText, exitCode)) return exitCode;
    int axes[3] = {0, 0, 0};
    if (o.gsensor && !ParseGSensor(*o.gsensor, axes)) {
        std::fprintf(stderr, "qrn: --gsensor takes X,Y,Z, each from 1 to 20\n");
        return kExitUsage;
    }
    CDiskSystem disk;
    uint8_t sector[512];
    if (disk.ReadSettingsSector(driveText, sector) != 0) return ReportNotOpened(disk, driveText);
    // A time zone alone writes without touching the device block.
    const bool device = o.resolution || o.fps || o.tv || o.mic || o.gsensor;
    if (!device && !o.timezone) {
        PrintSettings(sector);
        return kExitOk;
    }
    if (device) {
        const bool present = sector[settings::kDevicePresent] == settings::kPresentMark;
        // Without a device block there are no card values to fall back on, so all five device
        // options are required.
        if (!present && !(o.resolution && o.fps && o.tv && o.mic && o.gsensor)) {
            std::fprintf(
                stderr,
                "qrn: the card holds no device settings yet: give --resolution, --fps, --tv, --mic and "
                "--gsensor together\n");
            return kExitUsage;
        }
        // Options not given keep the card's values, as list positions of the toolbox.
        const int resolution =
            o.resolution ? (*o.resolution == "720p" ? 0 : 1) : (sector[settings::kResolution] ? 0 : 1);
        const int fps = o.fps ? (*o.fps == "30" ? 0 : 1) : (sector[settings::kFrameRate] ? 0 : 1);
        const int tv = o.tv ? (*o.tv == "pal" ? 1 : 0) : (sector[settings::kTvOut] ? 1 : 0);
        const int mic = o.mic ? (*o.mic == "off" ? 1 : 0) : (sector[settings::kMicrophoneOff] ? 1 : 0);
        // Without --gsensor, the sensitivities read from the sector are written back unchanged.
        if (!o.gsensor) {
            axes[0] = sector[settings::kGSensorX], axes[1] = sector[settings::kGSensorY],
            axes[2] = sector[settings::kGSensorZ];
        }
        if (disk.SetDeviceSettings(driveText, resolution, fps, tv, mic, axes[0], axes[1], axes[2]) != 0)
            return ReportNotOpened(disk, driveText);
    }
    // The time zone is written only after the device settings succeed, and the done message is
    // printed once after all writes.
    if (o.timezone && disk.SetTimeZone(driveText, static_cast<int8_t>(*o.timezone)) != 0)
        return ReportNotOpened(disk, driveText);
    PrintText(stdout, kTextDeviceSettingDone);
    return kExitOk;
}

int Password(const std::string& card, const std::optional<std::string>& check, const std::string& oldPassword,
             const std::optional<std::string>& newPassword) {
    int exitCode = kExitOk;
    std::string driveText;
    // Exactly one of --check and --new is allowed. Giving both or neither is a usage error, caught
    // before the card is resolved.
    if (check.has_value() == newPassword.has_value()) {
        std::fprintf(stderr,
                     "qrn: give either --check PW, or --new PW (with --old PW when the card has one)\n");
        return kExitUsage;
    }
    if (!Resolve(card, &driveText, exitCode)) return exitCode;
    if (check) {
        // CheckCardPassword returns an exit code, and a refusal is passed straight back.
        if (const int refused = CheckCardPassword(driveText, *check); refused != kExitOk) return refused;
        PrintText(stdout, kTextPasswordAccepted);
        return kExitOk;
    }
    CDiskSystem disk;
    // 0 means the password was set. -2 and -3 print the toolbox's old-password messages and map to
    // kExitPasswordRefused. Any other result goes through ReportNotOpened.
    switch (disk.ChangePassword(driveText, oldPassword, *newPassword)) {
        case 0:
            PrintText(stdout, kTextPasswordSet);
            return kExitOk;
        case -2:
            PrintText(stderr, kTextEnterOldPassword);
            return kExitPasswordRefused;
        case -3:
            PrintText(stderr, kTextOldPasswordWrong);
            return kExitPasswordRefused;
        default:
            return ReportNotOpened(disk, driveText);
    }
}

int Firmware(const std::string& card, const std::string& file, int slot, bool yes) {
    int exitCode = kExitOk;
    std::string driveText;
    if (!Resolve(card, &driveText, exitCode)) return exitCode;
    // Without --yes the confirmation and nothing-written messages are printed, and the command
    // stops before the file is even read.
    if (!yes) {
        PrintText(stderr, kTextConfirmFirmware);
        std::fprintf(stderr, "qrn: %s\n", Text(kTextNothingWritten).c_str());
        return kExitUsage;
    }
    // The partial checksum (second argument 1) is taken first, and a zero result counts as an
    // invalid file, just as a failed read does. The full checksum (argument 0) is taken after.
    // Both go to UploadFirmware with the image and its size.
    const uint32_t partial = CDiskSystem::FirmwareChecksum(file, 1);
    std::vector<uint8_t> image;
    if (partial == 0 || !CDiskSystem::ReadFirmwareImage(file, &image)) {
        PrintText(stderr, kTextNotValidFile);
        return kExitFailed;
    }
    const uint32_t full = CDiskSystem::FirmwareChecksum(file, 0);
    CDiskSystem disk;
    // -7 maps to kExitNotRecorderCard, and -6 and -5 map to kExitFailed with their own messages.
    // Every other nonzero result goes through ReportNotOpened.
    switch (disk.UploadFirmware(driveText, image, static_cast<uint32_t>(image.size()), full, partial, slot)) {
        case 0:
            PrintText(stdout, kTextFirmwareDone);
            return kExitOk;
        case -7:
            PrintText(stderr, kTextNotFormatted);
            return kExitNotRecorderCard;
        case -6:
            PrintText(stderr, kTextMemoryAllocFailed);
            return kExitFailed;
        case -5:
            PrintText(stderr, kTextNotValidFile);
            return kExitFailed;
        default:
            return ReportNotOpened(disk, driveText);
    }
}

int SpeedTest(const std::string& card) {
    int exitCode = kExitOk;
    std::string driveText;
    if (!Resolve(card, &driveText, exitCode)) return exitCode;
    CDiskSystem disk;
    SpeedTestResult result;
    int outcome;
    {
        ProgressBar bar(StringTable::Text(kTextSpeedTestProgress).data());
        outcome = disk.SpeedTest(
            driveText, [&bar](int percent) { bar.Update(percent); }, &result);
    }
    if (outcome != 0) return ReportNotOpened(disk, driveText);
    // The result text is always requested in English.
    std::printf("%s\n", CDiskSystem::SpeedTestText(result, StringTable::kEnglish).c_str());
    return kExitOk;
}

}  // namespace

// These command handlers are not passed the card password.
void AddMaintenanceCommands(CLI::App& app, CommonOptions& common, int& exitCode) {
    (void)common;  // the toolbox's functions do not ask for the card password
    // The option variables are static so they outlive this function. All four subcommands bind
    // this same card string.
    static std::string card;

    static SettingsOptions settingsOptions;
    auto* settingsCommand = app.add_subcommand("settings", "show or write the recorder settings on the card");
    settingsCommand->add_option("CARD", card, "block device or card image")->required();
    settingsCommand->add_option("--resolution", settingsOptions.resolution, "720p or vga")
        ->check(CLI::IsMember({"720p", "vga"}));
    settingsCommand->add_option("--fps", settingsOptions.fps, "30 or 15")->check(CLI::IsMember({"30", "15"}));
    settingsCommand->add_option("--tv", settingsOptions.tv, "TV out: ntsc or pal")
        ->check(CLI::IsMember({"ntsc", "pal"}));
    settingsCommand->add_option("--mic", settingsOptions.mic, "microphone: on or off")
        ->check(CLI::IsMember({"on", "off"}));
    settingsCommand->add_option("--gsensor", settingsOptions.gsensor,
                                "G-sensor sensitivities X,Y,Z (1 to 20)");
    // CLI11 limits the value to -12..12, which keeps the int8_t cast in Settings exact.
    settingsCommand->add_option("--timezone", settingsOptions.timezone, "hours from UTC, -12 to 12")
        ->check(CLI::Range(-12, 12));
    settingsCommand->callback([&exitCode] { exitCode = Settings(card, settingsOptions); });

    static std::optional<std::string> check, newPassword;
    static std::string oldPassword;
    auto* passwordCommand = app.add_subcommand("password", "check, set, change or clear the card password");
    passwordCommand->add_option("CARD", card, "block device or card image")->required();
    passwordCommand->add_option("--check", check, "password to check");
    passwordCommand->add_option("--old", oldPassword, "the card's password (empty when it has none)");
    passwordCommand->add_option("--new", newPassword, "new password; empty clears it");
    passwordCommand->callback([&exitCode] { exitCode = Password(card, check, oldPassword, newPassword); });

    static std::string file;
    static int slot = 0;
    static bool yes = false;
    auto* firmwareCommand = app.add_subcommand("firmware", "upload a recorder firmware image to the card");
    firmwareCommand->add_option("CARD", card, "block device or card image")->required();
    firmwareCommand->add_option("FILE", file, "firmware image (.bin)")->required();
    // --slot stays 0 when not given, and the check applies only to a value actually given.
    firmwareCommand
        ->add_option("--slot", slot, "120 or 125: the slot at 120 or 125 MiB whatever the image says")
        ->check(CLI::IsMember({120, 125}));
    firmwareCommand->add_flag("--yes", yes, "confirm writing the card");
    firmwareCommand->callback([&exitCode] { exitCode = Firmware(card, file, slot, yes); });

    auto* speedCommand = app.add_subcommand("speedtest", "measure the card's read and write speed");
    speedCommand->add_option("CARD", card, "block device or card image")->required();
    speedCommand->callback([&exitCode] { exitCode = SpeedTest(card); });
}

}  // namespace qrn::cli
