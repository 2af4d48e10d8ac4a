#pragma once
// The facade under test: a control object with an in-memory video surface and a notification
// queue, and recordings written by the recorder simulator.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "RecordingWriter.h"
#include "SideDataMaker.h"
#include "TempDir.h"
#include "base/QueueNotifySink.h"
#include "control/YQCtrl.h"
#include "playback/video/MemoryVideoSurface.h"

namespace qrn::test {

inline constexpr auto kWait = std::chrono::seconds(30);

// Writes recordings 0 .. count-1 of `spec` as REC<n>.AVI into `dir`, one after another on the
// same simulated drive; returns their paths.
inline std::vector<std::string> WriteRecordings(const TempDir& dir, const recsim::RecordingSpec& spec,
                                                int count) {
    recsim::SideDataMaker drive;
    recsim::RecordingWriter writer(spec, &drive);
    EXPECT_EQ(writer.Prepare(), "");
    std::vector<std::string> paths;
    for (int n = 0; n < count; ++n) {
        paths.push_back(dir.File("REC" + std::to_string(n) + ".AVI"));
        EXPECT_EQ(writer.WriteFile(paths.back(), n), "");
    }
    return paths;
}

// A control object bound to the engine, showing on an in-memory surface.
struct Facade {
    Facade() {
        surface.SetClientRect({0, 0, 848, 480});
        surface.SetScreenRect({0, 0, 1920, 1080});
        control.SetWindows(&notifications);
        control.SetVideoWindows(&surface, nullptr);
        engine = control.CreateEngine();
    }
    // Waits for notification `number`, leaving the others queued.
    std::optional<Notification> Await(uint32_t number) {
        return notifications.TakeNumber(number, std::chrono::duration_cast<std::chrono::milliseconds>(kWait));
    }

    QueueNotifySink notifications;
    MemoryVideoSurface surface;
    YQCtrl control;
    MediaPlayCtrl* engine = nullptr;
};

}  // namespace qrn::test
