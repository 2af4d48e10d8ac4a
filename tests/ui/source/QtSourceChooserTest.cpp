// The main window's source chooser on Qt: the drives it names and the choice it hands back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <fstream>

#include "TempDir.h"
#include "WaitUntil.h"
#include "base/StringTable.h"
#include "platform/DriveList.h"
#include "ui/source/QtSourceChooser.h"
#include "ui/source/QtSourceDialog.h"
#include "window/source/SourceDialogIds.h"

namespace qrn::ui {
namespace {

using namespace window;

// Answers the source dialog once it is up: `steps` get its controls by id.
void AnswerDialog(std::function<void(QtWindowServices&)> steps) {
    // Choose shows the dialog modally and does not return until it closes, so the answer is queued
    // on a zero-delay timer and waits inside the dialog's loop until the source dialog is the
    // active modal widget. A failed ASSERT here only leaves this lambda.
    QTimer::singleShot(0, [steps = std::move(steps)] {
        QtSourceDialog* dialog = nullptr;
        ASSERT_TRUE(qrn::test::WaitUntil([&dialog] {
            QApplication::processEvents();
            dialog = qobject_cast<QtSourceDialog*>(QApplication::activeModalWidget());
            return dialog != nullptr;
        }));
        // The steps reach the dialog's controls through its services, by the ids from
        // SourceDialogIds.
        steps(dialog->Services());
    });
}

TEST(QtSourceChooserTest, NamesTheDrivesAndHandsTheChoiceOver) {
    qrn::test::TempDir dir;
    const std::string image = dir.File("card.img");
    std::ofstream(image) << "an image";
    // Registers the file as a card image with the shared drive list and keeps its number, along
    // with the root path the list reports for it.
    const int number = platform::DriveList::Instance().AddImage(image);
    ASSERT_GE(number, 0);
    const std::string root = platform::DriveList::Instance().Find(number)->path;

    QtNotifySink sink;
    // No parent, English texts and two folder callbacks: the first returns "/srv/videos/", the
    // second returns no folder.
    QtSourceChooser chooser(
        nullptr, sink, [] { return StringTable::kEnglish; },
        {[] { return std::string("/srv/videos/"); }, [] { return std::optional<std::string>(); }});
    const std::vector<window::SourceDrive> drives = chooser.UsableDrives();
    // The registered image must be among the usable drives, under the same root and number.
    EXPECT_TRUE(std::any_of(drives.begin(), drives.end(), [&](const window::SourceDrive& drive) {
        return drive.root == root && drive.number == number;
    }));

    AnswerDialog([](QtWindowServices& services) {
        QTest::keyClicks(qobject_cast<QLineEdit*>(services.Control(kIdSourceFilePath)),
                         "/media/PICT0001.AVI");
        QTest::mouseClick(qobject_cast<QRadioButton*>(services.Control(kIdSourceFile)), Qt::LeftButton);
        QTest::mouseClick(qobject_cast<QPushButton*>(services.Control(kIdSourceOpen)), Qt::LeftButton);
    });
    // Typing a path, choosing FILE and pressing Open gives a file choice whose only path is the
    // typed one.
    std::optional<window::SourceDialogResult> choice = chooser.Choose({true, ""});
    ASSERT_TRUE(choice);
    EXPECT_FALSE(choice->IsCard());
    EXPECT_EQ(choice->paths, std::vector<std::string>{"/media/PICT0001.AVI"});

    AnswerDialog([](QtWindowServices& services) {
        // Started from the card at `root`, the dialog has its password field disabled.
        EXPECT_FALSE(services.Control(kIdSourcePassword)->isEnabled());
        QTest::mouseClick(qobject_cast<QPushButton*>(services.Control(kIdSourceOpen)), Qt::LeftButton);
    });
    choice = chooser.Choose({false, root});
    ASSERT_TRUE(choice);
    EXPECT_TRUE(choice->IsCard());
    EXPECT_EQ(choice->cardPath, root) << "the source opened last is preselected";
    EXPECT_EQ(choice->driveNumber, number);

    // Closing the dialog window cancels it, so Choose gives no result.
    AnswerDialog([](QtWindowServices& services) { services.Control(kIdSourceDialog)->close(); });
    EXPECT_FALSE(chooser.Choose({true, ""}));
}

}  // namespace
}  // namespace qrn::ui
