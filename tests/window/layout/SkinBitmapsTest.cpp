// The "UI" folder rule: a file of the given name replaces the built-in art of its bitmap when it
// loads as an image; anything else leaves the built-in art.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "LayoutTestSupport.h"
#include "TempDir.h"
#include "base/Trace.h"
#include "window/layout/SkinBitmapIds.h"
#include "window/layout/SkinBitmaps.h"
#include "window/services/ControlIds.h"

namespace qrn::window {
namespace {

using test::kLargeScreen;
using test::LayoutFixture;

// A Windows bitmap file's header of the given size (the pixels do not matter to the layout).
void WriteBitmap(const std::string& path, int width, int height) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::string bytes(54, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    for (int i = 0; i < 4; ++i) {
        bytes[18 + i] = static_cast<char>((width >> (8 * i)) & 0xFF);
        bytes[22 + i] = static_cast<char>((height >> (8 * i)) & 0xFF);
    }
    std::ofstream(path, std::ios::binary) << bytes;
}

void WriteText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

TEST(SkinBitmapsTest, WithoutAUiFolderEveryButtonShowsItsBuiltInArt) {
    qrn::test::TempDir folder;
    LayoutFixture f(kLargeScreen, {folder.Path()});
    for (const auto& [id, control] : f.services.Controls())
        for (const SkinBitmap& bitmap : control.bitmaps) EXPECT_TRUE(bitmap.file.empty()) << id;
    EXPECT_EQ(f.services.Control(kIdPlayPause).bitmaps, test::Face(kBitmapPlay));
    EXPECT_EQ(*f.services.WindowBackground(), (SkinBitmap{kBitmapBackground, {}}));
}

TEST(SkinBitmapsTest, APlayFileReplacesOnlyThePlayImage) {
    qrn::test::TempDir folder;
    const std::string play = folder.File("UI/Play.bmp");
    WriteBitmap(play, 160, 32);
    LayoutFixture f(kLargeScreen, {folder.Path()});

    EXPECT_EQ(f.services.Control(kIdPlayPause).bitmaps, test::Face(kBitmapPlay, play));
    // The replacement's own size: a quarter of its width by its height.
    EXPECT_EQ(f.ControlRect(kIdPlayPause), Rect::FromSize(768, 720, 40, 32));
    EXPECT_EQ(f.services.Control(kIdStop).bitmaps, test::Face(kBitmapStop));
    EXPECT_EQ(f.services.Control(kIdOpen).bitmaps, test::Face(kBitmapOpen));
    // While playing, the button shows the pause image, which has no file.
    f.layout->ShowPlaying(true);
    EXPECT_EQ(f.services.Control(kIdPlayPause).bitmaps, test::Face(kBitmapPause));
    f.layout->ShowPlaying(false);
    EXPECT_EQ(f.services.Control(kIdPlayPause).bitmaps, test::Face(kBitmapPlay, play));
}

TEST(SkinBitmapsTest, AFileThatIsNotAnImageLeavesTheBuiltInArt) {
    qrn::test::TempDir folder;
    WriteText(folder.File("UI/Stop.bmp"), "not a picture");
    WriteText(folder.File("UI/bg.bmp"), "");
    std::filesystem::create_directories(folder.File("UI/Save.bmp"));  // a folder of that name
    TraceCapture traces;
    LayoutFixture f(kLargeScreen, {folder.Path()});

    EXPECT_EQ(f.services.Control(kIdStop).bitmaps, test::Face(kBitmapStop));
    EXPECT_EQ(f.services.Control(kIdSave).bitmaps, test::Face(kBitmapSave));
    EXPECT_EQ(*f.services.WindowBackground(), (SkinBitmap{kBitmapBackground, {}}));
    EXPECT_TRUE(traces.Contains("SkinBitmaps::Resolve() - " + folder.File("UI/Stop.bmp") +
                                " is not an image, the built-in bitmap 149 is used\n"));
}

TEST(SkinBitmapsTest, FoldersAreTriedInOrder) {
    qrn::test::TempDir first;
    qrn::test::TempDir second;
    WriteBitmap(first.File("UI/Open.bmp"), 96, 24);
    WriteText(first.File("UI/Exit.bmp"), "broken");
    WriteBitmap(second.File("UI/Open.bmp"), 96, 24);
    WriteBitmap(second.File("UI/Exit.bmp"), 96, 24);
    WriteBitmap(second.File("UI/bg.bmp"), 936, 752);
    test::FakeWindowServices services;
    const SkinBitmaps bitmaps(services, {first.Path(), second.Path() + "/"});

    EXPECT_EQ(bitmaps.Resolve(kBitmapOpen), (SkinBitmap{kBitmapOpen, first.File("UI/Open.bmp")}));
    EXPECT_EQ(bitmaps.Resolve(kBitmapExit), (SkinBitmap{kBitmapExit, second.File("UI/Exit.bmp")}));
    EXPECT_EQ(bitmaps.ResolveBackground(kBitmapBackground),
              (SkinBitmap{kBitmapBackground, second.File("UI/bg.bmp")}));
    // Bitmaps without a file name are never looked for.
    WriteBitmap(first.File("UI/224.bmp"), 64, 16);
    EXPECT_EQ(bitmaps.Resolve(kBitmapSmallButton), (SkinBitmap{kBitmapSmallButton, {}}));
    EXPECT_EQ(SkinBitmaps::ReplacementName(kBitmapSnapshot), "Snapshot.bmp");
    EXPECT_EQ(SkinBitmaps::ReplacementName(kBitmapToolbox), "ToolBox.bmp");
    EXPECT_EQ(SkinBitmaps::ReplacementName(kBitmapMinimise), "Min.bmp");
}

}  // namespace
}  // namespace qrn::window
