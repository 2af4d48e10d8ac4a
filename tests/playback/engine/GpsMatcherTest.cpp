#include <gtest/gtest.h>

#include <vector>

#include "playback/engine/GpsMatcher.h"

namespace qrn {
namespace {

GpsValEntry Fix(uint32_t index, bool valid, double latitude) {
    GpsValEntry fix;
    fix.index = index;
    fix.valid = valid ? 1 : 0;
    fix.latitude = latitude;
    return fix;
}

struct Shown {
    int32_t state;
    bool shown;
    double latitude;
};

Shown MatchFrame(GpsMatcher& matcher, uint32_t frame) {
    FrameDescriptor descriptor;
    matcher.Match(frame, descriptor);
    return {descriptor.gpsState, descriptor.gpsShown, descriptor.gpsShown ? descriptor.latitude : 0.0};
}

constexpr int32_t kLeave = FrameDescriptor::kGpsLeaveUnchanged;
constexpr int32_t kFix = FrameDescriptor::kGpsFix;
constexpr int32_t kNone = FrameDescriptor::kGpsNoFix;

TEST(GpsMatcher, FramesFollowTheFixesOfTheirSecond) {
    GpsMatcher matcher;
    EXPECT_EQ(MatchFrame(matcher, 0).state, kNone) << "no track";

    // Fixes at frames 0, 30 (no fix), 60 and, after a gap, 200.
    matcher.Load({Fix(0, true, 1), Fix(30, false, 2), Fix(60, true, 3), Fix(200, true, 4)});
    struct Step {
        uint32_t frame;
        Shown expected;
    };
    const Step steps[] = {
        {0, {kFix, true, 1}},      {1, {kLeave, true, 1}},   {29, {kLeave, true, 1}},
        {30, {kNone, false, 0}},   {31, {kLeave, false, 0}}, {60, {kFix, true, 3}},
        {61, {kNone, false, 0}},  // the next fix (200) is more than 60 frames ahead
        {140, {kLeave, false, 0}}, {200, {kFix, true, 4}},   {260, {kFix, true, 4}},
        {261, {kNone, false, 0}},  // past the last fix by more than 60 frames
    };
    for (const Step& step : steps) {
        const Shown got = MatchFrame(matcher, step.frame);
        EXPECT_EQ(got.state, step.expected.state) << "frame " << step.frame;
        EXPECT_EQ(got.shown, step.expected.shown) << "frame " << step.frame;
        EXPECT_EQ(got.latitude, step.expected.latitude) << "frame " << step.frame;
    }
}

TEST(GpsMatcher, ASeekShowsTheFixOfTheNewPlaceNotTheOldOne) {
    struct Case {
        uint32_t seekTo;
        Shown firstFrame;  // the frame after the seek
    };
    const Case cases[] = {
        {40, {kLeave, false, 0}},   // the fix before (30) is not valid
        {75, {kNone, false, 0}},    // the next fix (200) is more than 60 frames ahead
        {150, {kLeave, false, 0}},  // 90 frames after the fix at 60: too far
        {10, {kLeave, true, 1}},   {200, {kFix, true, 4}}, {300, {kNone, false, 0}},  // past the last fix
    };
    for (const Case& c : cases) {
        GpsMatcher matcher;
        matcher.Load({Fix(0, true, 1), Fix(30, false, 2), Fix(60, true, 3), Fix(200, true, 4)});
        for (uint32_t frame = 0; frame <= 210; ++frame) MatchFrame(matcher, frame);  // showing fix 4
        matcher.Seek(c.seekTo);
        const Shown got = MatchFrame(matcher, c.seekTo);
        EXPECT_EQ(got.state, c.firstFrame.state) << "seek to " << c.seekTo;
        EXPECT_EQ(got.shown, c.firstFrame.shown) << "seek to " << c.seekTo;
        EXPECT_EQ(got.latitude, c.firstFrame.latitude) << "seek to " << c.seekTo;
    }
}

}  // namespace
}  // namespace qrn
