#pragma once
// The source dialog's controls and the texts it shows. The dialog has a window of its own, so
// its ids may repeat the main window's.
#include <cstdint>

namespace qrn::window {

enum SourceDialogControl : int32_t {
    kIdSourceDialog = 210,  // the dialog itself: its title
    kIdSourceFileBrowse = 1000,
    kIdSourceFolderBrowse = 1001,
    kIdSourceOpen = 1005,
    kIdSourcePassword = 1025,
    kIdSourceFolderPath = 1036,
    kIdSourceDisk = 1038,
    kIdSourceDrives = 1049,
    kIdSourceAddImage = 1050,
    kIdSourcePasswordLabel = 1051,
    kIdSourceFilePath = 1093,
    kIdSourceFolder = 1094,
    kIdSourceFile = 1109,
};

enum SourceDialogText : int32_t {
    kTextPathRadio = 126,
    kTextSelectDisk = 304,
    kTextFolderBrowseTitle = 335,
    kTextOpen = 401,
    kTextDiskRadio = 402,
    kTextPassword = 403,
    kTextFileRadio = 32798,
    kTextAddCardImage = 40010,
    kTextNotACardImage = 40011,
    kTextBrowseFile = 40012,
    kTextBrowseFolder = 40013,
};

// The recording picker's filter, and the card image picker's.
inline constexpr const char* kRecordingFileFilter = "Files(*.avi)|*.avi||";
inline constexpr const char* kCardImageFilter = "Card images(*.img)|*.img|All files(*)|*||";

}  // namespace qrn::window
