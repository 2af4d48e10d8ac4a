/*
 * Exercises QtWindowServices against real widgets under the QApplication that the test main
 * creates. Controls are registered under integer ids and then driven only through those ids.
 * Manual placement is mirrored for right-to-left layouts, and the language choice switches both
 * the texts and the application's layout direction. The Window fixture gives each test a fresh
 * 400-pixel-wide parent with three registered controls. Message boxes are modal, so BoxAnswer
 * queues its click on a zero-delay timer before ShowMessageBox is called, and the timer test pumps
 * events by hand because no event loop is running.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include "WaitUntil.h"
#include "ui/services/FileFilter.h"
#include "ui/services/QtWindowServices.h"

namespace qrn::ui {
namespace {

using window::MessageAnswer;
using window::MessageBoxRequest;
using window::MessageButtons;
using window::MessageIcon;

TEST(FileFilterTest, TheLogicsFiltersBecomeQtFilters) {
    // Each case pairs a pipe-separated logic filter with the Qt filters expected from it: a
    // description gets its patterns in parentheses, semicolons become spaces, a bare pattern like
    // "bin" is left out, "*.*" becomes "(*)", and an empty string gives no filters.
    const struct {
        const char* filter;
        QStringList expected;
    } cases[] = {
        {"Files(*.avi)|*.avi||", {"Files (*.avi)"}},
        {"Files(*.jpg)|*.jpg||", {"Files (*.jpg)"}},
        {"BIN files(*.bin)|*.bin;bin|*.*|", {"BIN files (*.bin)", "*.* (*)"}},
        {"Pictures|*.jpg;*.png||", {"Pictures (*.jpg *.png)"}},
        {"", {}},
    };
    // Streaming the input names the failing case in the test output.
    for (const auto& c : cases) EXPECT_EQ(QtFileFilters(c.filter), c.expected) << c.filter;
}

// A main window with a few registered controls.
struct Window {
    // Declared before services, as sink is, so both exist when services is built from them;
    // members are constructed in declaration order.
    QWidget window;
    QtNotifySink sink;
    QtWindowServices services{&window, sink};
    // The controls are children of window, which deletes them, so these raw pointers need no
    // cleanup.
    QPushButton* button = new QPushButton(&window);
    QCheckBox* check = new QCheckBox(&window);
    QLabel* label = new QLabel(&window);

    Window() {
        // The width of 400 is what the right-to-left placement test mirrors against.
        window.resize(400, 300);
        services.RegisterControl(1, button);
        services.RegisterControl(2, check);
        services.RegisterControl(3, label);
    }
};

TEST(QtWindowServicesTest, ControlsAreReachedByTheirIdsAndNamedForScreenReaders) {
    Window w;
    w.services.EnableControl(1, false);
    w.services.ShowControl(3, false);
    w.services.SetControlText(3, "Läuft");
    w.services.SetToolTip(1, "Öffnen");
    w.services.CheckControl(2, true);
    w.services.EnableControl(99, true);  // no such control: nothing happens
    EXPECT_FALSE(w.button->isEnabled());
    EXPECT_TRUE(w.label->isHidden());
    EXPECT_EQ(w.label->text(), QString::fromUtf8("Läuft"));
    // Setting a control's text also sets its accessible name, and the button's tooltip does the
    // same for the button.
    EXPECT_EQ(w.label->accessibleName(), QString::fromUtf8("Läuft"));
    EXPECT_EQ(w.button->toolTip(), QString::fromUtf8("Öffnen"));
    EXPECT_EQ(w.button->accessibleName(), QString::fromUtf8("Öffnen"));
    EXPECT_TRUE(w.services.IsControlChecked(2));
    // Id 1 is a push button that was never checked, so it reads as unchecked.
    EXPECT_FALSE(w.services.IsControlChecked(1));
}

TEST(QtWindowServicesTest, ProgressBarsAndSlidersTakeValuesAndRanges) {
    Window w;
    auto* bar = new QProgressBar(&w.window);
    auto* slider = new QSlider(&w.window);
    w.services.RegisterControl(10, bar);
    w.services.RegisterControl(11, slider);
    w.services.SetControlRange(10, 0, 100);
    w.services.SetControlValue(10, 42);
    w.services.SetControlRange(11, 0, 899);
    w.services.SetControlValue(11, 450);
    w.services.SetControlValue(1, 5);  // a button has no value: nothing happens
    EXPECT_EQ(bar->value(), 42);
    EXPECT_EQ(slider->maximum(), 899);
    EXPECT_EQ(slider->value(), 450);
}

TEST(QtWindowServicesTest, ChildrenPlacedByHandAreMirroredRightToLeft) {
    Window w;
    // The rectangle is given as left, top, right, bottom: {10, 20, 110, 50} becomes x 10, y 20,
    // 100 wide and 30 high.
    w.services.MoveControl(1, {10, 20, 110, 50});
    EXPECT_EQ(w.button->geometry(), QRect(10, 20, 100, 30));
    w.window.setLayoutDirection(Qt::RightToLeft);
    w.services.MoveControl(1, {10, 20, 110, 50});
    // Right to left, the left edge becomes the parent's width minus the right edge, 400 - 110 =
    // 290, while the top and the size are unchanged.
    EXPECT_EQ(w.button->geometry(), QRect(400 - 110, 20, 100, 30));
}

TEST(QtWindowServicesTest, TextsFollowTheLanguageAndArabicReadsRightToLeft) {
    Window w;
    // SetLanguage takes a numeric language id; with 1033, text id 147 reads "Warning" and the
    // layout stays left to right.
    w.services.SetLanguage(1033);
    EXPECT_EQ(w.services.Text(147), "Warning");
    EXPECT_EQ(QApplication::layoutDirection(), Qt::LeftToRight);
    w.services.SetLanguage(1025);  // Arabic (Saudi Arabia)
    EXPECT_EQ(w.services.Language(), 1025);
    EXPECT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    // The layout direction belongs to the one application that every test shares, so it is set
    // back to left to right before the test ends.
    w.services.SetLanguage(1033);
    EXPECT_EQ(QApplication::layoutDirection(), Qt::LeftToRight);
}

// Presses `button` of the next modal message box and records what it showed.
struct BoxAnswer {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString defaultText;

    // ShowMessageBox blocks in the box's own event loop, so the answer is queued first; the
    // zero-delay timer fires inside that loop, once the box is the active modal widget. If no
    // modal message box is up, it records nothing and presses nothing.
    void PressWhenShown(QMessageBox::StandardButton button) {
        QTimer::singleShot(0, [this, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            // Only the default button's label is kept, for comparison with Qt's label for the
            // expected standard button.
            if (box->defaultButton() != nullptr) defaultText = box->defaultButton()->text();
            // Clicking the button closes the box, and ShowMessageBox returns with that answer.
            box->button(button)->click();
        });
    }
};

TEST(QtWindowServicesTest, MessageBoxesShowTheirTextCaptionIconAndAnswer) {
    Window w;
    BoxAnswer answer;
    answer.PressWhenShown(QMessageBox::No);
    // The request holds the text, caption, icon, buttons and default answer, in that order.
    MessageBoxRequest question{"Delete?", "Warning", MessageIcon::kWarning, MessageButtons::kYesNo,
                               MessageAnswer::kNo};
    EXPECT_EQ(w.services.ShowMessageBox(question), MessageAnswer::kNo);
    EXPECT_EQ(answer.title, "Warning");
    EXPECT_EQ(answer.text, "Delete?");
    EXPECT_EQ(answer.icon, QMessageBox::Warning);
    // The expected label is taken from a fresh QMessageBox, so the check holds whatever language
    // Qt uses for its standard buttons.
    EXPECT_EQ(answer.defaultText,
              QMessageBox(QMessageBox::NoIcon, "", "", QMessageBox::No).button(QMessageBox::No)->text());

    answer.PressWhenShown(QMessageBox::Yes);
    question.defaultAnswer = MessageAnswer::kYes;
    EXPECT_EQ(w.services.ShowMessageBox(question), MessageAnswer::kYes);

    // No caption: the application's title.
    answer.PressWhenShown(QMessageBox::Ok);
    // With only the text, caption and icon given, the box offers an Ok button.
    EXPECT_EQ(w.services.ShowMessageBox({"Repair complete!!", "", MessageIcon::kInformation}),
              MessageAnswer::kOk);
    EXPECT_EQ(answer.title, "QRNPlayer");
    EXPECT_EQ(answer.icon, QMessageBox::Information);
}

TEST(QtWindowServicesTest, TimersFireOnceWithTheirIdAndCanBeStopped) {
    Window w;
    std::vector<int32_t> fired;
    // The handler receives the id that a timer was started with.
    w.services.SetTimerHandler([&](int32_t id) { fired.push_back(id); });
    w.services.StartTimer(5, 1);
    w.services.StartTimer(6, 1);
    // Timer 6 is stopped before any event is processed, so it must never fire.
    w.services.StopTimer(6);
    ASSERT_TRUE(test::WaitUntil([&] {
        // Nothing runs Qt's event loop here, so events are processed by hand while waiting.
        QApplication::processEvents();
        return !fired.empty();
    }));
    // Give a stopped or repeating timer the chance to fire too.
    w.services.StartTimer(7, 1);
    ASSERT_TRUE(test::WaitUntil([&] {
        QApplication::processEvents();
        return fired.size() >= 2;
    }));
    // Only 5 and 7 fired, each once: timer 5 did not repeat during the second wait, and timer 6
    // never fired.
    EXPECT_EQ(fired, (std::vector<int32_t>{5, 7}));
}

}  // namespace
}  // namespace qrn::ui
