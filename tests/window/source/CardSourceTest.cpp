// The drive check, the dialog and drops on recorder card images made by the simulator and put
// on the process's drive list, opened through the facade.
#include <gtest/gtest.h>

#include <fstream>

#include "FakeSourceDialog.h"
#include "TestSupport.h"
#include "control/YQCtrl.h"
#include "maintenance/CDiskSystem.h"
#include "window/source/CSourcegetDlg.h"
#include "window/source/CardDriveCheck.h"
#include "window/source/DroppedSources.h"
#include "window/source/SourceDialogIds.h"

namespace qrn::window {
namespace {

// Two cards on the drive list: the first asks for the password "1234", the second for none.
struct TwoCards {
    // Two simulated card images with one recording each are built. A password is set on the first
    // by changing it from empty to "1234". Both paths are then replaced by the form the drive list
    // uses, so later comparisons match the list's entries.
    TwoCards() {
        recsim::CardImageSpec spec;
        spec.recordings = 1;
        locked = qrn::test::MakeCard(dir, "locked.img", spec);
        open = qrn::test::MakeCard(dir, "open.img", spec);
        EXPECT_FALSE(locked.empty() || open.empty());
        EXPECT_EQ(CDiskSystem().ChangePassword(locked, "", "1234"), 0);
        // FindByPath is dereferenced directly, so each card must already be on the process's drive
        // list.
        locked = platform::DriveList::Instance().FindByPath(locked)->path;
        open = platform::DriveList::Instance().FindByPath(open)->path;
    }
    qrn::test::TempDir dir;
    std::string locked, open;
};

TEST(CardDriveCheckTest, TheFirstCardAcceptingThePasswordIsChosen) {
    TwoCards cards;
    SourceDriveLists lists;
    lists.Build();
    ASSERT_GE(lists.FindUsable(cards.locked), 0);
    // The locked card comes before the open one in the usable list. So the result for the empty
    // password can only come from the password check, not from the order.
    ASSERT_GT(lists.FindUsable(cards.open), lists.FindUsable(cards.locked));

    const CardDriveCheck check;
    const auto empty = check.FirstAccepting(lists.Usable(), "");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->root, cards.open) << "the card with a password is passed over";
    const auto typed = check.FirstAccepting(lists.Usable(), "1234");
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->root, cards.locked);
    // An empty list yields no card.
    EXPECT_FALSE(check.FirstAccepting({}, ""));

    const int openNumber = platform::DriveList::Instance().FindByPath(cards.open)->number;
    const int lockedNumber = platform::DriveList::Instance().FindByPath(cards.locked)->number;
    // AppearedCard looks a drive up by its number. It gives nothing for a card whose password is
    // not supplied, or for a number not on the list.
    ASSERT_TRUE(check.AppearedCard(lists.Usable(), openNumber, ""));
    EXPECT_EQ(check.AppearedCard(lists.Usable(), openNumber, "")->root, cards.open);
    EXPECT_FALSE(check.AppearedCard(lists.Usable(), lockedNumber, ""))
        << "a card asking for a password stays shut";
    EXPECT_FALSE(check.AppearedCard(lists.Usable(), 100000, ""));

    SourceDrive gone = *typed;
    // A drive whose type is 0 is treated as gone and is refused even with the right password.
    gone.type = 0;
    EXPECT_FALSE(check.Accepts(gone, "1234")) << "a drive that went is not checked";
}

TEST(CardDriveCheckTest, ACardWithAPasswordOpensWithItFromTheDialog) {
    TwoCards cards;
    test::FakeServices services;
    test::FakeView view(services);
    CSourcegetDlg dialog(services, view, {});
    SourceDriveLists lists;
    lists.Build();
    // Only the locked card: no drive passes the empty password, so the field is enabled.
    std::vector<SourceDrive> lockedOnly = {
        lists.Usable()[static_cast<size_t>(lists.FindUsable(cards.locked))]};
    // The password field is enabled exactly when no drive in the list opens with an empty
    // password.
    const bool passwordEnabled = !CardDriveCheck().FirstAccepting(lockedOnly, "");
    dialog.OnInitDialog({passwordEnabled, cards.locked});
    EXPECT_TRUE(services.enabled[kIdSourcePassword]);
    ASSERT_GE(view.selected, 0);
    EXPECT_EQ(view.items[static_cast<size_t>(view.selected)], cards.locked);

    // FILE chosen first, then the drive: the card is opened, not the file.
    services.texts[kIdSourceFilePath] = cards.dir.File("nothing.avi");
    dialog.OnCommand(kIdSourceFile);
    dialog.OnDriveSelected();
    // The password is typed into the field after the drive is chosen, just before Open.
    services.texts[kIdSourcePassword] = "1234";
    dialog.OnCommand(kIdSourceOpen);
    ASSERT_TRUE(dialog.Accepted());
    const SourceDialogResult& choice = dialog.Result();
    EXPECT_EQ(choice.cardAddress,
              "car2://" + std::to_string(platform::DriveList::Instance().FindByPath(cards.locked)->number));

    YQCtrl control;
    // The request built from the dialog's result really opens the card; one recording matches the
    // spec.
    const SourceOpenResult opened = control.OpenSource(choice.Request());
    EXPECT_TRUE(opened.Opened());
    EXPECT_EQ(opened.recordings, 1);
    control.CloseSource();

    // The same choice with a different password must be refused, not fall back to another source.
    SourceDialogResult wrong = choice;
    wrong.password = "4321";
    const SourceOpenResult refused = control.OpenSource(wrong.Request());
    EXPECT_EQ(refused.outcome, SourceOpenOutcome::kPasswordRefused);
}

// Dropped paths become one of two kinds of source. A folder, one recording, or several paths of
// any sort become an 'L' list with a form fitting it. A text file, a missing file or a device also
// end up as a recording list. A card path, or an image file not yet on the drive list, becomes a
// 'C' card.
TEST(DroppedSourcesTest, PathsBecomeACardOrAPathList) {
    TwoCards cards;
    qrn::test::TempDir dir;
    const std::string recording = dir.File("PICT0001.AVI"), text = dir.File("notes.txt"),
                      image = dir.File("later.img");
    std::ofstream(recording) << "RIFF....AVI ";
    std::ofstream(text) << "not a card";
    recsim::CardImageSpec spec;
    ASSERT_EQ(recsim::BuildCardImage(image, spec), "");

    const struct {
        std::vector<std::string> paths;
        char kind;
        SourceForm form;
    } cases[] = {
        {{dir.Path()}, 'L', SourceForm::kFolder},
        {{recording}, 'L', SourceForm::kOneRecording},
        {{recording, "", dir.Path()}, 'L', SourceForm::kRecordingList},
        {{text}, 'L', SourceForm::kRecordingList},
        {{dir.File("missing.avi")}, 'L', SourceForm::kRecordingList},
        {{"/dev/null"}, 'L', SourceForm::kRecordingList},
        {{cards.open}, 'C', SourceForm::kCard},
        {{image}, 'C', SourceForm::kCard},
        {{cards.locked}, 'C', SourceForm::kCard},
    };
    for (const auto& c : cases) {
        // Each failure is labelled with the case's first path.
        SCOPED_TRACE(c.paths.front());
        const SourceDialogResult choice = DroppedSources::FromPaths(c.paths);
        EXPECT_EQ(choice.sourceKind, c.kind);
        EXPECT_EQ(choice.form, c.form);
        // Empty paths are dropped, so the "" in the three-path case leaves no trace in the result.
        EXPECT_EQ(std::count(choice.paths.begin(), choice.paths.end(), ""), 0);
        if (c.kind == 'C') {
            const auto drive = platform::DriveList::Instance().FindByPath(c.paths.front());
            // FromPaths itself puts a dropped card image on the drive list, giving it a number for
            // the address.
            ASSERT_TRUE(drive) << "a card image joins the drive list";
            EXPECT_EQ(choice.cardAddress, "car2://" + std::to_string(drive->number));
        }
    }

    YQCtrl control;
    // A dropped locked card is refused without a password and opens when "1234" is passed along
    // with the paths.
    EXPECT_TRUE(control.OpenSource(DroppedSources::FromPaths({cards.open}).Request()).Opened());
    EXPECT_EQ(control.OpenSource(DroppedSources::FromPaths({cards.locked}).Request()).outcome,
              SourceOpenOutcome::kPasswordRefused);
    EXPECT_TRUE(control.OpenSource(DroppedSources::FromPaths({cards.locked}, "1234").Request()).Opened());
}

}  // namespace
}  // namespace qrn::window
