// The facade's reading of a recording's GPS values for the map route.
#include "container/sidedata/GpsRecord.h"
#include "control/ControlTrace.h"
#include "control/YQCtrl.h"

namespace qrn {

std::optional<RecordingRoute> YQCtrl::ReadRecordingRoute(int32_t index) {
    // The card jobs work from their own copy of the catalogue and their own readers, so the
    // route is read here even while a job runs.
    MediaPlayCtrl* engine = Engine();
    RecordingCatalogue& catalogue = engine != nullptr ? engine->Catalogue() : SessionCatalogue();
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
    return route;
}

}  // namespace qrn
