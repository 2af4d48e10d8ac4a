// The facade's own rules: speed marks, volume levels, the engine binding, card sources.
#include <gtest/gtest.h>

#include "ControlTestSupport.h"

namespace qrn::test {
namespace {

// Indexes 0 to 3 give marks 9 down to 6, index 4 gives mark 1, and indexes 5 to 8 climb from 2 to
// 5.
TEST(Facade, SpeedIndexGivesTheSpeedMarkTheVideoShows) {
    const int32_t expected[9] = {9, 8, 7, 6, 1, 2, 3, 4, 5};
    for (int32_t index = 0; index < 9; ++index)
        EXPECT_EQ(YQCtrl::SpeedDisplayCode(index), expected[index]) << index;

    Facade facade;
    ASSERT_NE(facade.engine, nullptr);
    // Index 8, the highest valid one, sets mark 5 and reaches the engine unchanged as speed 8.
    facade.control.SetSpeed(8);
    EXPECT_EQ(facade.control.Settings().speedDisplayCode.load(), 5);
    EXPECT_EQ(facade.engine->GetSpeed(), 8);
    facade.control.SetSpeed(9);  // out of range: neither the mark nor the engine moves
    EXPECT_EQ(facade.control.Settings().speedDisplayCode.load(), 5);
    EXPECT_EQ(facade.engine->GetSpeed(), 8);
}

// Levels of 0 or below mute at -10000. From level 1 each step adds 200: level 1 is -1800, 5 is
// -1000, 9 is -200 and 10 is 0. Levels above 10 stay at 0.
TEST(Facade, VolumeLevelsMapToAttenuationForBothChannels) {
    const struct {
        int32_t level;
        int32_t hundredthsDb;
    } cases[] = {{0, -10000}, {-3, -10000}, {1, -1800}, {5, -1000}, {9, -200}, {10, 0}, {12, 0}};
    YQCtrl control;
    for (const auto& c : cases) {
        control.SetVolume(c.level);
        EXPECT_EQ(control.ChannelVolume(0), c.hundredthsDb) << c.level;
        EXPECT_EQ(control.ChannelVolume(1), c.hundredthsDb) << c.level;
    }
}

// Only one engine exists at a time: the second control gets null while the first holds it, and
// gets one after DestroyEngine, which also clears the first's Engine().
TEST(Facade, TheEngineIsOnePerProcessAndBoundToItsControl) {
    Facade facade;
    ASSERT_NE(facade.engine, nullptr);
    EXPECT_EQ(facade.control.CreateEngine(), facade.engine);

    MemoryVideoSurface otherSurface;
    YQCtrl other;
    other.SetVideoWindows(&otherSurface, nullptr);
    // The second control has a surface, so this null comes from the engine already being taken,
    // not from a missing window.
    EXPECT_EQ(other.CreateEngine(), nullptr);

    facade.control.DestroyEngine();
    MediaPlayCtrl* taken = other.CreateEngine();
    EXPECT_NE(taken, nullptr);
    EXPECT_EQ(facade.control.Engine(), nullptr);
}

TEST(Facade, WithoutAVideoWindowThereIsNoEngine) {
    YQCtrl control;
    EXPECT_EQ(control.CreateEngine(), nullptr);
}

TEST(Facade, SourceTextMarksARawCard) {
    YQCtrl control;
    EXPECT_TRUE(control.SetSource("car2://3"));
    EXPECT_TRUE(control.IsCardSource());
    EXPECT_EQ(control.CardDevice(), "3");
    EXPECT_FALSE(control.SetSource("file:///home/user/videos"));
    EXPECT_FALSE(control.IsCardSource());
    EXPECT_FALSE(control.SetSource("car2"));
}

}  // namespace
}  // namespace qrn::test
