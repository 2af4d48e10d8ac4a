/*
 * Checks the skin artwork. SkinArt serves built-in images for known face ids when no file is named
 * and reports nothing for unknown ids or for files that are not images. It takes a real image
 * file's own size. SkinButton paints one quarter of its face strip, depending on whether it is
 * enabled.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include "TempDir.h"
#include "ui/skin/SkinArt.h"
#include "ui/skin/SkinButton.h"
#include "window/layout/SkinBitmapIds.h"

namespace qrn::ui {
namespace {

TEST(SkinArtTest, EveryButtonFaceIsAStripOfFourStatesAndFilesMustBeImages) {
    SkinArt art;
    for (const int32_t face :
         {window::kBitmapPlay, window::kBitmapPause, window::kBitmapOpen, window::kBitmapExit,
          window::kBitmapRepeat, window::kBitmapKml, window::kBitmapSmallButton}) {
        // With an empty file name each of these faces is built in at 96 by 24 pixels: four
        // 24-pixel states side by side.
        EXPECT_EQ(art.ImageSize({face, ""}), QSize(96, 24)) << face;
        EXPECT_FALSE(art.Image({face, ""}).isNull()) << face;
    }
    EXPECT_EQ(art.ImageSize({window::kBitmapSliderChannel848, ""}), QSize(848, 11));
    EXPECT_FALSE(art.ImageSize({12345, ""}).has_value());

    test::TempDir dir;
    const std::string notAnImage = dir.File("Play.bmp");
    QFile text(QString::fromStdString(notAnImage));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a bitmap at all");
    text.close();
    // A named file that does not decode gives no size and a null image; the built-in face is not
    // used in its place.
    EXPECT_FALSE(art.ImageSize({window::kBitmapPlay, notAnImage}).has_value());
    EXPECT_TRUE(art.Image({window::kBitmapPlay, notAnImage}).isNull());

    const std::string image = dir.File("Open.png");
    QImage strip(120, 30, QImage::Format_RGB32);
    strip.fill(Qt::red);
    ASSERT_TRUE(strip.save(QString::fromStdString(image)));
    // A file that decodes gives its own size, 120 by 30, not the built-in 96 by 24.
    EXPECT_EQ(art.ImageSize({window::kBitmapOpen, image}), QSize(120, 30));
}

TEST(SkinArtTest, AButtonShowsTheStateOfItsFace) {
    // Four states of distinct colours: the button shows the first while enabled, the last while
    // disabled.
    QImage states(8, 2, QImage::Format_RGB32);
    const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(9, 9, 9)};
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 2; ++y) states.setPixel(x, y, colours[x / 2]);
    SkinButton button;
    button.SetFace(QPixmap::fromImage(states));
    // The size hint is one state: 8 / 4 = 2 wide and the full height of 2.
    EXPECT_EQ(button.sizeHint(), QSize(2, 2));
    button.resize(2, 2);
    EXPECT_EQ(button.grab().toImage().pixel(0, 0), colours[0]);
    button.setEnabled(false);
    // Disabled, the button paints the fourth state, so pixel (0, 0) reads grey.
    EXPECT_EQ(button.grab().toImage().pixel(0, 0), colours[3]);
}

}  // namespace
}  // namespace qrn::ui
