// The facade's reading of a recording's GPS values for the map route.
#include <cmath>

#include "container/sidedata/GpsRecord.h"
#include "control/ControlTrace.h"
#include "control/YQCtrl.h"

namespace qrn {
namespace {

constexpr double kLargestLatitude = 90.0;
constexpr double kLargestLongitude = 180.0;

bool OnEarth(const GpsValEntry& point) {
    return std::fabs(point.latitude) <= kLargestLatitude && std::fabs(point.longitude) <= kLargestLongitude;
}

}  // namespace

std::optional<RecordingRoute> YQCtrl::ReadRecordingRoute(int32_t index) {
    MediaPlayCtrl* engine = Engine();
    // A running job may hold the catalogue's probe reader.
    if (engine == nullptr || m_jobRunning.load()) return std::nullopt;
    RecordingCatalogue& catalogue = engine->Catalogue();
    const auto& entries = catalogue.Entries();
    if (index < 0 || static_cast<std::size_t>(index) >= entries.size()) return std::nullopt;
    const uint32_t frames = entries[static_cast<std::size_t>(index)].TotalFrames();

    const RecordingReader reader = catalogue.OpenEntryForReading(index);
    if (!reader) {
        CTRL_TRACE("YQCtrl::ReadRecordingRoute - cannot open recording %d \n", static_cast<int>(index));
        return std::nullopt;
    }
    RecordingRoute route;
    route.frames = frames;
    route.points = DecodeGpsStream(reader.sideData->ReadGpsData());
    catalogue.CloseProbe(reader.decoder);
    for (GpsValEntry& point : route.points)
        if (!OnEarth(point)) point.valid = 0;
    return route;
}

}  // namespace qrn
