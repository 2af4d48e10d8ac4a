#pragma once
// What the main window does with each numbered notification, one operation per number, with the
// notification's value or record already read. The main window logic implements it;
// NotificationRouter calls it on the window's thread.
#include <cstdint>
#include <string>
#include <vector>

namespace qrn {
struct GpsValEntry;
struct GSensorHeader;
struct GSensorSample;
}  // namespace qrn

namespace qrn::window {

class MainWindowNotifications {
public:
    virtual ~MainWindowNotifications() = default;

    virtual void OnPlayEnd() = 0;
    virtual void OnJobDone() = 0;
    virtual void OnJobProgress() = 0;
    virtual void OnPlayNext(int32_t recording) = 0;
    virtual void OnGpsFix(const GpsValEntry& fix) = 0;
    virtual void OnJobError(int32_t code) = 0;
    virtual void OnRepairDone() = 0;
    virtual void OnMapReady() = 0;
    virtual void OnGSensorData(const std::vector<GSensorSample>& samples) = 0;
    virtual void OnGSensorHeader(const GSensorHeader& header) = 0;
    virtual void OnPosition(int64_t frame) = 0;
    virtual void OnPositionRange(int64_t frameCount) = 0;
    virtual void OnPositionReset() = 0;
    virtual void OnGSensorClosed() = 0;
    virtual void OnMapClosed() = 0;
    // `panelId`: the map's or the G-sensor graph's panel id.
    virtual void OnPanelToggle(int32_t panelId) = 0;
    // The router discards every pending recording switch after this returns.
    virtual void OnSourceClosed() = 0;
    virtual void OnMapReshow() = 0;
    virtual void OnJobMessage(int32_t textId) = 0;
    virtual void OnGSensorEnd() = 0;
    virtual void OnSnapshotFailed(int32_t textId, const std::string& file) = 0;
    virtual void OnSliderMoving(int32_t controlId, int32_t value) = 0;
    virtual void OnSliderSet(int32_t controlId, int32_t value) = 0;
};

}  // namespace qrn::window
