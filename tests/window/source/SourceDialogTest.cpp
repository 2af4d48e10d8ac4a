// The source dialog's logic against a recording fake of the window services, on a drive list
// the test describes.
#include <gtest/gtest.h>

#include <map>

#include "FakeSourceDialog.h"
#include "base/StringTable.h"
#include "base/Trace.h"
#include "window/source/CSourcegetDlg.h"
#include "window/source/SourceDialogIds.h"

namespace qrn::window {
namespace {

using test::FakeServices;
using test::FakeView;

// Builds a card-reader device whose volume path is its path with "1" appended, so "/dev/sdb" gets
// "/dev/sdb1"; DrivesGoneStayListedButAreNotOffered expects that value back as the usable entry's
// devicePath.
platform::DriveInfo Device(int number, const std::string& path) {
    platform::DriveInfo drive;
    drive.number = number;
    drive.path = path;
    drive.volumePath = path + "1";
    drive.kind = platform::DriveKind::Device;
    return drive;
}

// Builds an image file whose volume path is the path itself, which is why
// FileThenADriveThenOpenOpensTheCard expects the same string in both cardPath and cardDevicePath.
platform::DriveInfo Image(int number, const std::string& path) {
    platform::DriveInfo drive;
    drive.number = number;
    drive.path = path;
    drive.volumePath = path;
    drive.kind = platform::DriveKind::Image;
    return drive;
}

// The drives the test lists, and which of them are there now (by path, with their sizes).
struct Drives {
    // Returned afresh by each call of the list callback, so a test that edits it after the dialog
    // exists changes what the next build or OnDrivesChanged sees.
    std::vector<platform::DriveInfo> listed;
    // Maps a drive's path to its size in bytes; a drive whose path has no entry here counts as not
    // there.
    std::map<std::string, uint64_t> present;

    // Both lambdas capture this, so the Drives object must outlive the lists and any dialog built
    // on them. The size callback returns false and leaves *bytes alone for a path missing from
    // present; otherwise it writes the size and returns true.
    SourceDriveLists Lists() {
        return SourceDriveLists([this] { return listed; },
                                [this](const platform::DriveInfo& drive, std::optional<uint64_t>* bytes) {
                                    const auto found = present.find(drive.path);
                                    if (found == present.end()) return false;
                                    *bytes = found->second;
                                    return true;
                                });
    }
};

// Members are constructed in declaration order, and dialog is declared last, so services, view and
// folderPreference already exist when the constructor hands them and the lambdas over to
// CSourcegetDlg.
struct Dialog {
    // The folder pair gives the dialog the current preference and a browse action; addImage
    // defaults to an empty function for tests that never add an image.
    explicit Dialog(Drives& drives, std::function<int(const std::string&)> addImage = {})
        : dialog(services, view, {[this] { return folderPreference; }, [this] { return Browse(); }},
                 drives.Lists(), std::move(addImage)) {}

    // Counts each browse and asks the fake folder picker with an empty title and start folder.
    // Only a chosen folder replaces the preference, so a cancelled pick (nullopt) leaves the old
    // one, which BrowsingAFolderDoesNotChangeTheRadio relies on.
    std::optional<std::string> Browse() {
        ++browses;
        std::optional<std::string> chosen = services.PickFolder("", "");
        if (chosen) folderPreference = *chosen;
        return chosen;
    }
    bool Checked(int32_t id) const { return services.IsControlChecked(id); }

    FakeServices services;
    FakeView view{services};
    // The folder the dialog shows at start; StartShowsTheTextsTheDrivesAndTheFolder expects it in
    // the folder field, and choosing PATH returns it as the only path.
    std::string folderPreference = "/home/user/Videos/";
    int browses = 0;
    CSourcegetDlg dialog;
};

// A 15931539456-byte device listed first and a 4000000000-byte image second, both present, so the
// device is the default selection at index 0.
Drives TwoDrives() {
    Drives drives;
    drives.listed = {Device(0, "/dev/sdb"), Image(1, "/tmp/card.img")};
    drives.present = {{"/dev/sdb", 15931539456ull}, {"/tmp/card.img", 4000000000ull}};
    return drives;
}

TEST(SourceDriveListsTest, SizesAndLabels) {
    const struct {
        uint64_t bytes;
        const char* text;
    } sizes[] = {
        {15931539456ull, "15.9 GB"}, {512000000ull, "512 MB"},   {999ull, "999 bytes"},
        {1000ull, "1 KB"},           {2000000000000ull, "2 TB"}, {0ull, "0 bytes"},
    };
    // Streaming c.bytes names the failing input in the assertion message.
    for (const auto& c : sizes) EXPECT_EQ(SourceDriveLists::FormatSize(c.bytes), c.text) << c.bytes;

    EXPECT_EQ(SourceDriveLists::Label(Device(0, "/dev/sdb"), 15931539456ull), "/dev/sdb \u2014 15.9 GB");
    EXPECT_EQ(SourceDriveLists::Label(Device(0, "/dev/sdc"), 0ull), "/dev/sdc") << "a reader without a card";
    EXPECT_EQ(SourceDriveLists::Label(Device(0, "/dev/sdc"), std::nullopt), "/dev/sdc");
    EXPECT_EQ(SourceDriveLists::Label(Image(1, "/tmp/card.img"), 4000000000ull), "/tmp/card.img");
}

TEST(SourceDriveListsTest, DrivesGoneStayListedButAreNotOffered) {
    Drives drives = TwoDrives();
    // /dev/sdc is listed at index 1 but has no size entry, so it counts as gone.
    drives.listed.insert(drives.listed.begin() + 1, Device(2, "/dev/sdc"));  // pulled out
    SourceDriveLists lists = drives.Lists();
    // Build has to run before All or Usable return anything.
    lists.Build();
    ASSERT_EQ(lists.All().size(), 3u);
    // The absent drive keeps its place in All but with type 0.
    EXPECT_EQ(lists.All()[1].type, 0);
    ASSERT_EQ(lists.Usable().size(), 2u);
    // Usable keeps the listed order without absent drives, and devicePath comes from the volume
    // path.
    EXPECT_EQ(lists.Usable()[0].root, "/dev/sdb");
    EXPECT_EQ(lists.Usable()[0].devicePath, "/dev/sdb1");
    EXPECT_EQ(lists.Usable()[1].number, 1);
    // FindUsable gives the index in Usable, or -1 for a path that is listed but absent.
    EXPECT_EQ(lists.FindUsable("/dev/sdc"), -1);
    EXPECT_EQ(lists.FindUsable("/tmp/card.img"), 1);
}

TEST(SourceDialogTest, StartShowsTheTextsTheDrivesAndTheFolder) {
    for (const bool passwordEnabled : {true, false}) {
        Drives drives = TwoDrives();
        Dialog d(drives);
        // Constructed before OnInitDialog so that it collects the trace lines the dialog writes
        // during start-up.
        TraceCapture traces;
        // The argument holds whether the password field is enabled and the path of the source
        // opened last.
        d.dialog.OnInitDialog({passwordEnabled, ""});

        EXPECT_EQ(d.services.texts[kIdSourceDialog], "Open");
        EXPECT_EQ(d.services.texts[kIdSourceDisk], "DISK");
        EXPECT_EQ(d.services.texts[kIdSourcePasswordLabel], "Password:");
        EXPECT_EQ(d.services.texts[kIdSourceFile], "FILE");
        EXPECT_EQ(d.services.texts[kIdSourceFolder], "PATH");
        EXPECT_EQ(d.services.texts[kIdSourceOpen], "Open");
        EXPECT_EQ(d.services.texts[kIdSourceFileBrowse], "...");
        EXPECT_FALSE(d.services.texts[kIdSourceAddImage].empty());
        EXPECT_FALSE(d.services.toolTips[kIdSourceFolderBrowse].empty());
        // The password field's enabled state follows the flag passed in.
        EXPECT_EQ(d.services.enabled[kIdSourcePassword], passwordEnabled);
        EXPECT_TRUE(d.Checked(kIdSourceDisk));
        EXPECT_FALSE(d.Checked(kIdSourceFile) || d.Checked(kIdSourceFolder));
        EXPECT_EQ(d.dialog.Kind(), SourceChoiceKind::kCard);
        // The list items are the usable drives' labels, in listed order.
        EXPECT_EQ(d.view.items, (std::vector<std::string>{"/dev/sdb \u2014 15.9 GB", "/tmp/card.img"}));
        EXPECT_EQ(d.view.selected, 0);
        EXPECT_EQ(d.services.texts[kIdSourceFolderPath], "/home/user/Videos/");
        const auto texts = traces.Texts();
        // Both step lines must be traced, with step 6 before step 7.
        const auto step6 = std::find(texts.begin(), texts.end(), "CSourcegetDlg::OnInitDialog() step 6\n");
        const auto step7 = std::find(texts.begin(), texts.end(), "CSourcegetDlg::OnInitDialog() step 7\n");
        EXPECT_TRUE(step6 != texts.end() && step7 != texts.end() && step6 < step7);
    }
}

// A last path that matches a usable drive selects its index; an unknown path such as "/dev/sdz" or
// an empty one falls back to index 0.
TEST(SourceDialogTest, TheSourceOpenedLastIsPreselected) {
    const struct {
        const char* last;
        int selected;
    } cases[] = {{"/tmp/card.img", 1}, {"/dev/sdb", 0}, {"/dev/sdz", 0}, {"", 0}};
    for (const auto& c : cases) {
        Drives drives = TwoDrives();
        Dialog d(drives);
        d.dialog.OnInitDialog({true, c.last});
        EXPECT_EQ(d.view.selected, c.selected) << c.last;
    }
}

TEST(SourceDialogTest, FileThenADriveThenOpenOpensTheCard) {
    Drives drives = TwoDrives();
    Dialog d(drives);
    d.dialog.OnInitDialog({true, ""});
    // Queued for the next PickFile, which the file browse button calls.
    d.services.fileAnswers.push_back("/media/rec/PICT0001.AVI");
    // The file browse opens an open-file picker with the AVI filter, writes the chosen path into
    // the file field and moves the radio from DISK to FILE.
    d.dialog.OnCommand(kIdSourceFileBrowse);
    ASSERT_EQ(d.services.filePickers.size(), 1u);
    EXPECT_EQ(d.services.filePickers[0].filter, "Files(*.avi)|*.avi||");
    EXPECT_EQ(d.services.filePickers[0].kind, FilePickerRequest::Kind::kOpen);
    EXPECT_EQ(d.services.texts[kIdSourceFilePath], "/media/rec/PICT0001.AVI");
    EXPECT_TRUE(d.Checked(kIdSourceFile));
    EXPECT_FALSE(d.Checked(kIdSourceDisk));

    // Selecting a drive in the view and then telling the dialog moves the radio back to DISK.
    d.view.SelectDrive(1);
    d.dialog.OnDriveSelected();
    EXPECT_TRUE(d.Checked(kIdSourceDisk));
    EXPECT_FALSE(d.Checked(kIdSourceFile) || d.Checked(kIdSourceFolder));
    // The password is written to the fake's text store, where Open reads it.
    d.services.texts[kIdSourcePassword] = "1234";
    d.dialog.OnCommand(kIdSourceOpen);

    // An ended value of true means the dialog was accepted.
    ASSERT_EQ(d.view.ended, std::optional<bool>(true));
    const SourceDialogResult& choice = d.dialog.Result();
    EXPECT_EQ(choice.sourceKind, 'C');
    EXPECT_EQ(choice.driveNumber, 1);
    EXPECT_EQ(choice.cardAddress, "car2://1");
    EXPECT_EQ(choice.cardPath, "/tmp/card.img");
    EXPECT_EQ(choice.cardDevicePath, "/tmp/card.img");
    EXPECT_EQ(choice.password, "1234");
    EXPECT_EQ(choice.paths, std::vector<std::string>{"/tmp/card.img"});
    // Request() carries the card form and the password over into the request.
    const SourceRequest request = choice.Request();
    EXPECT_EQ(request.form, SourceForm::kCard);
    EXPECT_EQ(request.password, "1234");
}

TEST(SourceDialogTest, BrowsingAFolderDoesNotChangeTheRadio) {
    Drives drives = TwoDrives();
    Dialog d(drives);
    d.dialog.OnInitDialog({true, ""});
    d.services.folderAnswers.push_back("/media/backup/");
    // The folder browse goes through Dialog::Browse, which bumps browses and updates the
    // preference and the field, but the radio stays on DISK.
    d.dialog.OnCommand(kIdSourceFolderBrowse);
    EXPECT_EQ(d.browses, 1);
    EXPECT_EQ(d.services.texts[kIdSourceFolderPath], "/media/backup/");
    EXPECT_EQ(d.folderPreference, "/media/backup/");
    EXPECT_TRUE(d.Checked(kIdSourceDisk));
    EXPECT_EQ(d.dialog.Kind(), SourceChoiceKind::kCard);

    // Cancelling the browse keeps the folder shown.
    d.dialog.OnCommand(kIdSourceFolderBrowse);
    EXPECT_EQ(d.services.texts[kIdSourceFolderPath], "/media/backup/");

    d.dialog.OnCommand(kIdSourceOpen);
    EXPECT_EQ(d.dialog.Result().sourceKind, 'C') << "DISK was still chosen";

    // A second dialog on the same drives: the PATH radio plus Open gives 'L', kFolder and the
    // preference as the only path.
    Dialog path(drives);
    path.dialog.OnInitDialog({true, ""});
    path.dialog.OnCommand(kIdSourceFolder);
    path.dialog.OnCommand(kIdSourceOpen);
    ASSERT_EQ(path.view.ended, std::optional<bool>(true));
    EXPECT_EQ(path.dialog.Result().sourceKind, 'L');
    EXPECT_EQ(path.dialog.Result().form, SourceForm::kFolder);
    EXPECT_EQ(path.dialog.Result().paths, std::vector<std::string>{"/home/user/Videos/"});
}

// With no drives the list is empty and the selection is -1.
TEST(SourceDialogTest, EmptyFieldsAndNoDriveKeepTheDialogOpen) {
    Drives none;
    Dialog d(none);
    d.dialog.OnInitDialog({true, ""});
    EXPECT_TRUE(d.view.items.empty());
    EXPECT_EQ(d.view.selected, -1);

    // Open with DISK chosen and no drive shows one information box and leaves ended unset.
    d.dialog.OnCommand(kIdSourceOpen);
    ASSERT_EQ(d.services.boxes.size(), 1u);
    EXPECT_EQ(d.services.boxes[0].text, "Please select the disk.");
    EXPECT_EQ(d.services.boxes[0].icon, MessageIcon::kInformation);
    EXPECT_FALSE(d.view.ended);

    // With both the file and folder fields empty, FILE or PATH plus Open keeps the dialog open and
    // shows no further box.
    d.services.texts[kIdSourceFolderPath] = "";
    for (const int32_t radio : {kIdSourceFile, kIdSourceFolder}) {
        d.dialog.OnCommand(radio);
        d.dialog.OnCommand(kIdSourceOpen);
        EXPECT_FALSE(d.view.ended) << radio;
    }
    EXPECT_EQ(d.services.boxes.size(), 1u) << "an empty field is ignored silently";

    // Once the file field holds a path, FILE plus Open accepts as 'L' with kOneRecording, and the
    // request carries no password even though the field was enabled.
    d.services.texts[kIdSourceFilePath] = "/media/rec/PICT0001.AVI";
    d.dialog.OnCommand(kIdSourceFile);
    d.dialog.OnCommand(kIdSourceOpen);
    ASSERT_EQ(d.view.ended, std::optional<bool>(true));
    EXPECT_EQ(d.dialog.Result().sourceKind, 'L');
    EXPECT_EQ(d.dialog.Result().form, SourceForm::kOneRecording);
    EXPECT_EQ(d.dialog.Result().paths, std::vector<std::string>{"/media/rec/PICT0001.AVI"});
    EXPECT_EQ(d.dialog.Result().Request().password, "") << "no password goes with files";
}

TEST(SourceDialogTest, ADrivePulledBeforeOpenLeavesNoAddress) {
    Drives drives = TwoDrives();
    Dialog d(drives);
    d.dialog.OnInitDialog({true, ""});
    // The selected device vanishes after start-up; Open still accepts 'C', but with driveNumber
    // -1, no address and no paths, so presence is checked again at Open.
    drives.present.erase("/dev/sdb");
    d.dialog.OnCommand(kIdSourceOpen);
    ASSERT_EQ(d.view.ended, std::optional<bool>(true));
    EXPECT_EQ(d.dialog.Result().sourceKind, 'C');
    EXPECT_EQ(d.dialog.Result().driveNumber, -1);
    EXPECT_TRUE(d.dialog.Result().cardAddress.empty());
    EXPECT_TRUE(d.dialog.Result().paths.empty());
}

TEST(SourceDialogTest, TheCloseBoxCancels) {
    Drives drives = TwoDrives();
    Dialog d(drives);
    d.dialog.OnInitDialog({true, ""});
    d.view.SelectDrive(1);
    // Created after start-up so that only OnClose's three trace lines are compared.
    TraceCapture traces;
    d.dialog.OnClose();
    EXPECT_EQ(d.view.ended, std::optional<bool>(false));
    EXPECT_FALSE(d.dialog.Accepted());
    // Cancelling still leaves the selected image's path in the result.
    EXPECT_EQ(d.dialog.Result().paths, std::vector<std::string>{"/tmp/card.img"});
    EXPECT_EQ(traces.Texts(), (std::vector<std::string>{"CSourcegetDlg::OnClose() Step1\n",
                                                        "CSourcegetDlg::OnClose() Step2\n",
                                                        "CSourcegetDlg::OnClose() Step3\n"}));
}

TEST(SourceDialogTest, ADriveComingOrGoingUpdatesTheListAndKeepsTheChoice) {
    Drives drives = TwoDrives();
    Dialog d(drives);
    d.dialog.OnInitDialog({true, ""});
    d.view.SelectDrive(1);
    // The image at index 1 is selected, then the radio is switched to FILE.
    d.dialog.OnCommand(kIdSourceFile);

    drives.listed.push_back(Device(2, "/dev/sdc"));
    drives.present["/dev/sdc"] = 2000000000ull;
    drives.present.erase("/dev/sdb");
    // The list is rebuilt to hold the image and the new 2000000000-byte device labelled "2 GB";
    // the selection follows the image to index 0.
    d.dialog.OnDrivesChanged();
    EXPECT_EQ(d.view.items, (std::vector<std::string>{"/tmp/card.img", "/dev/sdc \u2014 2 GB"}));
    EXPECT_EQ(d.view.selected, 0) << "the chosen image stays chosen";
    EXPECT_EQ(d.dialog.Kind(), SourceChoiceKind::kFile) << "the radio choice stays";

    drives.present.erase("/tmp/card.img");
    // Once the chosen image is also gone, the selection falls to index 0, the only item left.
    d.dialog.OnDrivesChanged();
    EXPECT_EQ(d.view.items, std::vector<std::string>{"/dev/sdc \u2014 2 GB"});
    EXPECT_EQ(d.view.selected, 0);
}

TEST(SourceDialogTest, AnAddedCardImageIsSelected) {
    Drives drives = TwoDrives();
    std::vector<std::string> added;
    // The callback records each path and refuses every path but /tmp/second.img with -1; for that
    // one it lists and presents image number 2 and returns 2.
    Dialog d(drives, [&](const std::string& path) {
        added.push_back(path);
        if (path != "/tmp/second.img") return -1;
        drives.listed.push_back(Image(2, path));
        drives.present[path] = 1;
        return 2;
    });
    d.dialog.OnInitDialog({true, ""});
    // PATH is chosen first so that the later DISK check shows an added image switches the radio.
    d.dialog.OnCommand(kIdSourceFolder);

    // Scripted in order: a path to refuse, a cancel, then the image to accept.
    d.services.fileAnswers = {std::string("/tmp/fifo"), std::nullopt, std::string("/tmp/second.img")};
    // The refused path gives one warning box with the not-a-card-image text and leaves the list
    // and the radio as they were.
    d.dialog.OnCommand(kIdSourceAddImage);
    ASSERT_EQ(d.services.boxes.size(), 1u);
    EXPECT_EQ(d.services.boxes[0].icon, MessageIcon::kWarning);
    EXPECT_EQ(d.services.boxes[0].text, std::string(StringTable::Text(kTextNotACardImage)));
    EXPECT_EQ(d.view.items.size(), 2u);
    EXPECT_EQ(d.dialog.Kind(), SourceChoiceKind::kFolder);

    // A cancelled picker never calls the callback, so added still holds one path.
    d.dialog.OnCommand(kIdSourceAddImage);  // cancelled
    EXPECT_EQ(added.size(), 1u);

    // An accepted image is appended to the list, selected at index 2 with DISK checked, and Open
    // builds its address from number 2.
    d.dialog.OnCommand(kIdSourceAddImage);
    EXPECT_EQ(d.services.filePickers.back().filter, kCardImageFilter);
    EXPECT_EQ(d.view.items.back(), "/tmp/second.img");
    EXPECT_EQ(d.view.selected, 2);
    EXPECT_TRUE(d.Checked(kIdSourceDisk));
    d.dialog.OnCommand(kIdSourceOpen);
    EXPECT_EQ(d.dialog.Result().cardAddress, "car2://2");
}

}  // namespace
}  // namespace qrn::window
