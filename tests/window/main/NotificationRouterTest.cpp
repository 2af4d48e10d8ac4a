/*
 * Tests NotificationRouter, which takes each Notification and calls the matching
 * MainWindowNotifications handler with the notification's value, source or std::any payload.
 * RecordingHandlers turns every handler call into one text line, so the tests compare lists of
 * lines. The first test runs a table of routed and dropped notifications and checks both Route's
 * result and the single trace a drop writes. The second test drives the router through
 * FakeNotifySink's queue to show what closing the source does to queued recording switches.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeNotifySink.h"
#include "base/Trace.h"
#include "container/sidedata/GSensorSample.h"
#include "container/sidedata/GpsValEntry.h"
#include "window/main/NotificationRouter.h"

namespace qrn::window {
namespace {

// Writes one line per handled notification, with what the handler was given.
class RecordingHandlers : public MainWindowNotifications {
public:
    // One entry per handler call, in call order; numbers are printed in decimal so an expected
    // line shows exactly what the handler received.
    std::vector<std::string> calls;

    void OnPlayEnd() override { calls.push_back("PlayEnd"); }
    void OnJobDone() override { calls.push_back("JobDone"); }
    void OnJobProgress() override { calls.push_back("JobProgress"); }
    void OnPlayNext(int32_t recording) override { calls.push_back("PlayNext " + std::to_string(recording)); }
    void OnGpsFix(const GpsValEntry& fix) override { calls.push_back("GpsFix " + std::to_string(fix.index)); }
    void OnJobError(int32_t code) override { calls.push_back("JobError " + std::to_string(code)); }
    void OnRepairDone() override { calls.push_back("RepairDone"); }
    void OnMapReady() override { calls.push_back("MapReady"); }
    void OnGSensorData(const std::vector<GSensorSample>& samples) override {
        calls.push_back("GSensorData " + std::to_string(samples.size()));
    }
    void OnGSensorHeader(const GSensorHeader& header) override {
        calls.push_back("GSensorHeader " + std::to_string(header.byteCount));
    }
    void OnPosition(int64_t frame) override { calls.push_back("Position " + std::to_string(frame)); }
    void OnPositionRange(int64_t frameCount) override {
        calls.push_back("PositionRange " + std::to_string(frameCount));
    }
    void OnPositionReset() override { calls.push_back("PositionReset"); }
    void OnGSensorClosed() override { calls.push_back("GSensorClosed"); }
    void OnMapClosed() override { calls.push_back("MapClosed"); }
    void OnPanelToggle(int32_t panelId) override {
        calls.push_back("PanelToggle " + std::to_string(panelId));
    }
    void OnSourceClosed() override { calls.push_back("SourceClosed"); }
    void OnMapReshow() override { calls.push_back("MapReshow"); }
    void OnJobMessage(int32_t textId) override { calls.push_back("JobMessage " + std::to_string(textId)); }
    void OnGSensorEnd() override { calls.push_back("GSensorEnd"); }
    void OnSnapshotFailed(int32_t textId, const std::string& file) override {
        calls.push_back("SnapshotFailed " + std::to_string(textId) + " " + file);
    }
    void OnSliderMoving(int32_t controlId, int32_t value) override {
        calls.push_back("SliderMoving " + std::to_string(controlId) + " " + std::to_string(value));
    }
    void OnSliderSet(int32_t controlId, int32_t value) override {
        calls.push_back("SliderSet " + std::to_string(controlId) + " " + std::to_string(value));
    }
};

// The default source is nonzero. The slider rows pass the control id as the source, and the closed
// and toggle rows pass 0 to show that those handlers do not depend on it.
Notification Make(uint32_t number, int64_t value = 0, std::any payload = {}, uintptr_t source = 0x1234) {
    Notification notification;
    notification.number = number;
    notification.source = source;
    notification.value = value;
    notification.payload = std::move(payload);
    return notification;
}

// An empty call marks a notification that Route must refuse.
struct RouteCase {
    Notification notification;
    std::string call;  // empty: dropped
};

TEST(NotificationRouterTest, EveryNumberReachesItsHandlerWithItsValueOrRecord) {
    // The handlers print the fix index and the header byte count, which shows that the record
    // delivered is the one that was posted.
    GpsValEntry fix;
    fix.index = 77;
    GSensorHeader header;
    header.byteCount = 64;
    // The dropped rows cover several faults. One group is a payload of the wrong type or no
    // payload at all, including SNAPSHOT_FAILED without its file string. Another is a PLAY_NEXT
    // value below zero, or a PLAY_NEXT or JOB_ERROR value past 32 bits. The rest are a slider
    // source past 32 bits and numbers the router does not handle, 0 among them. A value such as
    // 1<<40 is dropped, not cut down to int32.
    const std::vector<RouteCase> cases = {
        {Make(UM_PLAY_END), "PlayEnd"},
        {Make(UM_JOB_DONE), "JobDone"},
        {Make(UM_JOB_PROGRESS), "JobProgress"},
        {Make(UM_PLAY_NEXT, 12), "PlayNext 12"},
        {Make(UM_GPS_FIX, 0, fix), "GpsFix 77"},
        {Make(UM_JOB_ERROR, -9), "JobError -9"},
        {Make(UM_REPAIR_DONE), "RepairDone"},
        {Make(UM_MAP_READY), "MapReady"},
        {Make(UM_GSENSOR_DATA, 0, std::vector<GSensorSample>(8)), "GSensorData 8"},
        {Make(UM_GSENSOR_HEADER, 0, header), "GSensorHeader 64"},
        {Make(UM_POSITION, 4500), "Position 4500"},
        {Make(UM_POSITION_RANGE, 1800), "PositionRange 1800"},
        {Make(UM_POSITION_RESET), "PositionReset"},
        {Make(UM_GSENSOR_CLOSED, 0, {}, 0), "GSensorClosed"},
        {Make(UM_MAP_CLOSED, 0, {}, 0), "MapClosed"},
        {Make(UM_PANEL_TOGGLE, 165, {}, 0), "PanelToggle 165"},
        {Make(UM_SOURCE_CLOSED), "SourceClosed"},
        {Make(UM_MAP_RESHOW), "MapReshow"},
        {Make(UM_JOB_MESSAGE, 353), "JobMessage 353"},
        {Make(UM_GSENSOR_END), "GSensorEnd"},
        {Make(UM_SNAPSHOT_FAILED, 40001, std::string("/tmp/a.jpg")), "SnapshotFailed 40001 /tmp/a.jpg"},
        {Make(UM_SLIDER_MOVING, 250, {}, 1088), "SliderMoving 1088 250"},
        {Make(UM_SLIDER_SET, 5, {}, 1090), "SliderSet 1090 5"},
        // Records of the wrong type or missing, values out of range, unknown numbers.
        {Make(UM_GPS_FIX, 0, std::string("not a fix")), ""},
        {Make(UM_GSENSOR_DATA), ""},
        {Make(UM_GSENSOR_HEADER, 0, fix), ""},
        {Make(UM_SNAPSHOT_FAILED, 40001), ""},
        {Make(UM_PLAY_NEXT, -1), ""},
        {Make(UM_PLAY_NEXT, int64_t{1} << 40), ""},
        {Make(UM_JOB_ERROR, int64_t{1} << 40), ""},
        {Make(UM_SLIDER_SET, 5, {}, uintptr_t{1} << 40), ""},
        {Make(8028), ""},
        {Make(0), ""},
    };
    for (const RouteCase& c : cases) {
        // The trace names the number and the expected call, so a failing row can be identified.
        SCOPED_TRACE(std::to_string(c.notification.number) + " -> " + c.call);
        // A fresh queue, handler set, router and trace capture for each row, so nothing carries
        // over between rows.
        test::FakeNotifySink queue;
        RecordingHandlers handlers;
        NotificationRouter router(handlers, queue);
        TraceCapture traces;
        // Route returns true exactly when a handler ran.
        EXPECT_EQ(router.Route(c.notification), !c.call.empty());
        if (c.call.empty()) {
            EXPECT_TRUE(handlers.calls.empty());
            // A drop writes exactly one trace. It must begin with the router's prefix, the number
            // and " dropped: ", and rfind at position 0 tests only that beginning.
            ASSERT_EQ(traces.Texts().size(), 1u);
            EXPECT_EQ(traces.Texts()[0].rfind("NotificationRouter::Route() - " +
                                                  std::to_string(c.notification.number) + " dropped: ",
                                              0),
                      0u);
        } else {
            // Exactly one handler call, with the expected text.
            EXPECT_EQ(handlers.calls, std::vector<std::string>{c.call});
        }
    }
}

// Recording switches queued behind the close of their source are thrown away; the other
// notifications stay in their order.
TEST(NotificationRouterTest, ClosingTheSourceDiscardsPendingRecordingSwitches) {
    test::FakeNotifySink queue;
    RecordingHandlers handlers;
    NotificationRouter router(handlers, queue);
    // The queue hands each pumped notification to the router, so nothing is delivered until Pump,
    // and delivery follows post order.
    queue.SetHandler([&](const Notification& n) { router.Route(n); });

    // PlayNext 1 is handled before the close. PlayNext 2 and 3 sit behind SOURCE_CLOSED and are
    // discarded, while POSITION 30 between them still arrives.
    queue.Post(Make(UM_PLAY_NEXT, 1));
    queue.Post(Make(UM_SOURCE_CLOSED));
    queue.Post(Make(UM_PLAY_NEXT, 2));
    queue.Post(Make(UM_POSITION, 30));
    queue.Post(Make(UM_PLAY_NEXT, 3));
    queue.Pump();
    // A switch posted after the close was handled belongs to the next source.
    queue.Post(Make(UM_PLAY_NEXT, 0));
    queue.Pump();

    EXPECT_EQ(handlers.calls,
              (std::vector<std::string>{"PlayNext 1", "SourceClosed", "Position 30", "PlayNext 0"}));
    // One drain of UM_PLAY_NEXT is recorded although two switches were discarded, so a single
    // drain removes every queued switch of that number.
    EXPECT_EQ(queue.Drained(), std::vector<uint32_t>{UM_PLAY_NEXT});
}

}  // namespace
}  // namespace qrn::window
