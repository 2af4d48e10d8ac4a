// The source dialog on Qt, offscreen, answered as a user would: keys, clicks, message boxes
// answered from a timer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <map>

#include "WaitUntil.h"
#include "base/StringTable.h"
#include "base/Trace.h"
#include "ui/source/QtDriveWatcher.h"
#include "ui/source/QtSourceDialog.h"
#include "window/source/SourceDialogIds.h"

namespace qrn::ui {
namespace {

using namespace window;

platform::DriveInfo Drive(int number, const std::string& path, platform::DriveKind kind) {
    // The same path serves as both the drive's path and its volume path.
    platform::DriveInfo drive;
    drive.number = number;
    drive.path = path;
    drive.volumePath = path;
    drive.kind = kind;
    return drive;
}

// The drives the test lists and which are there now; a drive that went stays listed.
struct Drives {
    // listed is what the dialog is offered; present maps each attached drive's path to its size in
    // bytes.
    std::vector<platform::DriveInfo> listed;
    std::map<std::string, uint64_t> present;

    // The callbacks capture this, so the Drives must outlive the dialog, and each test declares it
    // before the Fixture. The second callback reports a drive as present, and writes its size,
    // only if its path is in present.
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

Drives TwoDrives() {
    Drives drives;
    // A 15,931,539,456-byte device, shown as "15.9 GB" (decimal gigabytes to one place), and a
    // one-byte card image.
    drives.listed = {Drive(0, "/dev/sdb", platform::DriveKind::Device),
                     Drive(1, "/tmp/card.img", platform::DriveKind::Image)};
    drives.present = {{"/dev/sdb", 15931539456ull}, {"/tmp/card.img", 1}};
    return drives;
}

struct Fixture {
    // The two folder callbacks read `folder`, and for browsing they set it to "/media/chosen/".
    // They capture this, and since `sink` and `folder` are declared before `dialog`, both exist
    // when it is built.
    explicit Fixture(Drives& drives, QtDriveWatcher* watcher = nullptr)
        : dialog(nullptr, sink, StringTable::kEnglish,
                 {[this] { return folder; },
                  [this]() -> std::optional<std::string> {
                      folder = "/media/chosen/";
                      return folder;
                  }},
                 watcher, drives.Lists()) {}

    template <typename T>
    T* Control(int32_t id) {
        return qobject_cast<T*>(dialog.Services().Control(id));
    }
    // Runs `steps` once the dialog is up, then the dialog itself.
    std::optional<SourceDialogResult> Run(const std::function<void()>& steps,
                                          const SourceDialogStart& start = {}) {
        // The dialog is the timer's context, and its Run blocks until it closes, so the steps run
        // inside that loop once the dialog shows.
        QTimer::singleShot(0, &dialog, [this, steps] {
            ASSERT_TRUE(qrn::test::WaitUntil([this] {
                QApplication::processEvents();
                return dialog.isVisible();
            }));
            steps();
        });
        return dialog.Run(start);
    }

    QtNotifySink sink;
    std::string folder = "/home/user/Videos/";
    QtSourceDialog dialog;
};

TEST(QtSourceDialogTest, ShowsItsControlsNamedAndOrdered) {
    Drives drives = TwoDrives();
    Fixture f(drives);
    std::optional<SourceDialogResult> choice = f.Run(
        [&] {
            EXPECT_EQ(f.dialog.windowTitle(), "Open");
            EXPECT_EQ(f.Control<QRadioButton>(kIdSourceDisk)->text(), "DISK");
            EXPECT_TRUE(f.Control<QRadioButton>(kIdSourceDisk)->isChecked());
            EXPECT_EQ(f.Control<QRadioButton>(kIdSourceFile)->text(), "FILE");
            EXPECT_EQ(f.Control<QRadioButton>(kIdSourceFolder)->text(), "PATH");
            EXPECT_EQ(f.Control<QLabel>(kIdSourcePasswordLabel)->text(), "Password:");
            EXPECT_EQ(f.Control<QPushButton>(kIdSourceOpen)->text(), "Open");
            EXPECT_EQ(f.Control<QPushButton>(kIdSourceFileBrowse)->text(), "...");
            auto* password = f.Control<QLineEdit>(kIdSourcePassword);
            EXPECT_EQ(password->echoMode(), QLineEdit::Password);
            EXPECT_FALSE(password->isEnabled());
            EXPECT_EQ(f.Control<QLineEdit>(kIdSourceFolderPath)->text(), "/home/user/Videos/");
            auto* combo = f.Control<QComboBox>(kIdSourceDrives);
            ASSERT_EQ(combo->count(), 2);
            EXPECT_EQ(combo->itemText(0), QString::fromUtf8("/dev/sdb \u2014 15.9 GB"));
            // The start names "/tmp/card.img", the second listed drive, so index 1 is selected.
            EXPECT_EQ(combo->currentIndex(), 1) << "the source opened last";
            // Every control is checked for an accessible name, for visibility and for a width
            // above 10 pixels.
            for (const int32_t id : {kIdSourceDisk, kIdSourceDrives, kIdSourceAddImage, kIdSourcePassword,
                                     kIdSourceFile, kIdSourceFilePath, kIdSourceFileBrowse, kIdSourceFolder,
                                     kIdSourceFolderPath, kIdSourceFolderBrowse, kIdSourceOpen}) {
                QWidget* control = f.dialog.Services().Control(id);
                ASSERT_NE(control, nullptr) << id;
                EXPECT_FALSE(control->accessibleName().isEmpty()) << id;
                EXPECT_TRUE(control->isVisible()) << id;
                EXPECT_GT(control->width(), 10) << id;
            }
            // Tab from the drive list reaches the card image button, then the password field.
            EXPECT_EQ(combo->nextInFocusChain(), f.dialog.Services().Control(kIdSourceAddImage));
            // Escape closes the dialog without a choice.
            QTest::keyClick(&f.dialog, Qt::Key_Escape);
        },
        {false, "/tmp/card.img"});
    EXPECT_FALSE(choice);
}

TEST(QtSourceDialogTest, FileThenADriveThenOpenGivesTheCard) {
    Drives drives = TwoDrives();
    Fixture f(drives);
    std::optional<SourceDialogResult> choice = f.Run([&] {
        // With the default start, the password field is enabled.
        EXPECT_TRUE(f.Control<QLineEdit>(kIdSourcePassword)->isEnabled());
        QTest::keyClicks(f.Control<QLineEdit>(kIdSourceFilePath), "/media/PICT0001.AVI");
        QTest::mouseClick(f.Control<QRadioButton>(kIdSourceFile), Qt::LeftButton);
        EXPECT_EQ(f.dialog.Logic().Kind(), SourceChoiceKind::kFile);
        auto* combo = f.Control<QComboBox>(kIdSourceDrives);
        combo->setFocus();
        // Moving the drive list to index 1 switches the choice back to DISK, even though FILE had
        // been chosen.
        QTest::keyClick(combo, Qt::Key_Down);
        EXPECT_EQ(combo->currentIndex(), 1);
        EXPECT_TRUE(f.Control<QRadioButton>(kIdSourceDisk)->isChecked());
        QTest::keyClicks(f.Control<QLineEdit>(kIdSourcePassword), "1234");
        QTest::mouseClick(f.Control<QPushButton>(kIdSourceOpen), Qt::LeftButton);
    });
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->sourceKind, 'C');
    // The card address ends in 1, which is both the chosen drive's number and its index.
    EXPECT_EQ(choice->cardAddress, "car2://1");
    EXPECT_EQ(choice->password, "1234");
}

TEST(QtSourceDialogTest, NoDriveSaysSoAndTheFolderBrowseKeepsTheChoice) {
    Drives none;
    Fixture f(none);
    QString boxText;
    TraceCapture traces;
    std::optional<SourceDialogResult> choice = f.Run([&] {
        // The message box is modal inside the Open click, so its answer is queued first and waits
        // for the box to become the active modal widget.
        QTimer::singleShot(0, [&] {
            ASSERT_TRUE(qrn::test::WaitUntil([] {
                QApplication::processEvents();
                return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
            }));
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            boxText = box->text();
            box->accept();
        });
        QTest::mouseClick(f.Control<QPushButton>(kIdSourceOpen), Qt::LeftButton);
        EXPECT_EQ(boxText, "Please select the disk.");
        // Accepting the box leaves the dialog open with no choice made.
        EXPECT_TRUE(f.dialog.isVisible());

        QTest::mouseClick(f.Control<QPushButton>(kIdSourceFolderBrowse), Qt::LeftButton);
        // Browsing fills the folder field from the second callback but does not change the
        // selected source kind.
        EXPECT_EQ(f.Control<QLineEdit>(kIdSourceFolderPath)->text(), "/media/chosen/");
        EXPECT_TRUE(f.Control<QRadioButton>(kIdSourceDisk)->isChecked());
        QTest::mouseClick(f.Control<QRadioButton>(kIdSourceFolder), Qt::LeftButton);
        QTest::mouseClick(f.Control<QPushButton>(kIdSourceOpen), Qt::LeftButton);
    });
    ASSERT_TRUE(choice);
    // A folder choice is reported with kind 'L' and the browsed folder as its only path.
    EXPECT_EQ(choice->sourceKind, 'L');
    EXPECT_EQ(choice->paths, std::vector<std::string>{"/media/chosen/"});
    EXPECT_FALSE(traces.Contains("CSourcegetDlg::OnClose() Step1\n"));
}

TEST(QtSourceDialogTest, TheCloseBoxCancelsAndADriveChangeUpdatesTheList) {
    Drives drives = TwoDrives();
    QtDriveWatcher watcher;
    Fixture f(drives, &watcher);
    TraceCapture traces;
    std::optional<SourceDialogResult> choice = f.Run([&] {
        auto* combo = f.Control<QComboBox>(kIdSourceDrives);
        // The device leaves present but stays in listed, so its probe fails; DrivesChanged then
        // makes the dialog rebuild its list.
        drives.present.erase("/dev/sdb");
        emit watcher.DrivesChanged();
        EXPECT_EQ(combo->count(), 1);
        // The image is shown as its bare path.
        EXPECT_EQ(combo->itemText(0), "/tmp/card.img");
        // With one drive left, index 0 is selected.
        EXPECT_EQ(combo->currentIndex(), 0);
        f.dialog.close();
    });
    EXPECT_FALSE(choice);
    // Closing the window writes the Step3 trace, gives no choice and hides the dialog.
    EXPECT_TRUE(traces.Contains("CSourcegetDlg::OnClose() Step3\n"));
    EXPECT_FALSE(f.dialog.isVisible());
}

}  // namespace
}  // namespace qrn::ui
