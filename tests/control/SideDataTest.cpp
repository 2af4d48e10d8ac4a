// What the window gets of a recording's side data through the facade: the map route's GPS
// values with the frame count, and the G-sensor notifications from opening to closing.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "ControlTestSupport.h"
#include "container/sidedata/GSensorSample.h"
#include "container/sidedata/GpsRecord.h"

namespace qrn::test {
namespace {

// Coordinates keep four fraction digits of minutes or of degrees.
constexpr double kCoordinateTolerance = 1e-4;

// One SideDataMaker feeds both recordings. ReadRecordingRoute(n) must give the frame count written
// and one point per fix, with matching index, validity and, for valid fixes, coordinates.
TEST(FacadeRoute, EachRecordingGivesItsFixesAndFrameCount) {
    TempDir dir;
    recsim::RecordingSpec spec;
    spec.width = 640, spec.height = 480, spec.seconds = 4;
    recsim::SideDataMaker drive;
    recsim::RecordingWriter writer(spec, &drive);
    // Prepare and WriteFile report failure as a non-empty message, so an empty string means
    // success.
    ASSERT_EQ(writer.Prepare(), "");
    // The summaries keep the fixes and frame counts that the writer put into each file; the route
    // is compared against them.
    std::vector<recsim::RecordingSummary> made(2);
    for (int n = 0; n < 2; ++n)
        ASSERT_EQ(writer.WriteFile(dir.File("REC" + std::to_string(n) + ".AVI"), n, &made[n]), "");

    Facade facade;
    ASSERT_NE(facade.engine, nullptr);
    facade.engine->SetSourceKind(RecordingCatalogue::kSourceFiles);
    ASSERT_EQ(facade.engine->LoadFileList(dir.Path()), 2);
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        const std::optional<RecordingRoute> route = facade.control.ReadRecordingRoute(n);
        ASSERT_TRUE(route.has_value());
        EXPECT_EQ(route->frames, made[n].frames);
        const std::vector<GpsFix>& fixes = made[n].sideData.fixes;
        ASSERT_EQ(route->points.size(), fixes.size());
        int valid = 0;
        for (std::size_t i = 0; i < fixes.size(); ++i) {
            SCOPED_TRACE(i);
            const GpsValEntry& point = route->points[i];
            EXPECT_EQ(point.index, fixes[i].index);
            // A status of 'V' marks a fix as invalid, so the point's valid flag must be its
            // negation.
            EXPECT_EQ(point.valid, fixes[i].status != 'V');
            // An invalid fix's coordinates are not compared.
            if (fixes[i].status == 'V') continue;
            ++valid;
            EXPECT_NEAR(point.latitude, fixes[i].latitude, kCoordinateTolerance);
            EXPECT_NEAR(point.longitude, fixes[i].longitude, kCoordinateTolerance);
        }
        // Without this, a recording whose fixes were all invalid would pass with no coordinate
        // checked.
        EXPECT_GT(valid, 0) << "the simulator loses one fix in four";
    }
    // The second recording goes on where the first one stopped.
    EXPECT_NE(made[1].sideData.fixes.front().latitude, made[0].sideData.fixes.front().latitude);

    // Only indexes 0 and 1 exist after loading two files, so an index past the end and a negative
    // one both give no route.
    EXPECT_FALSE(facade.control.ReadRecordingRoute(2).has_value());
    EXPECT_FALSE(facade.control.ReadRecordingRoute(-1).has_value());
}

// Only the first fix's record is made impossible, and only that point may turn invalid.
TEST(FacadeRoute, CoordinatesNoPlaceHasAreNoValidFix) {
    TempDir dir;
    recsim::RecordingSpec spec;
    spec.width = 640, spec.height = 480, spec.seconds = 2;
    recsim::SideDataMaker drive;
    recsim::RecordingWriter writer(spec, &drive);
    ASSERT_EQ(writer.Prepare(), "");
    recsim::RecordingSummary made;
    const std::string path = dir.File("REC0.AVI");
    ASSERT_EQ(writer.WriteFile(path, 0, &made), "");

    // The first fix's record, rewritten in the decimal form with a latitude of 200 degrees.
    ASSERT_NE(made.sideData.fixes.front().status, 'V');
    // The search pattern is the first gps_record::kSize bytes of the GPS side data, which is the
    // first record.
    ASSERT_GE(made.sideData.gps.size(), gps_record::kSize);
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> read{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<uint8_t> bytes(read.begin(), read.end());
    in.close();
    const auto record = made.sideData.gps.begin();
    // The record is searched for verbatim in the file's bytes; the test stops if the writer stored
    // it in any other form.
    const auto at = std::search(bytes.begin(), bytes.end(), record, record + gps_record::kSize);
    ASSERT_NE(at, bytes.end());
    at[gps_record::kStatus] = 'B';
    // Only the two bytes at kLatitude are set; the rest of the record keeps the simulator's bytes.
    at[gps_record::kLatitude] = 200;
    at[gps_record::kLatitude + 1] = 0;
    // The file is rewritten at the same length with the record patched in place.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    Facade facade;
    ASSERT_NE(facade.engine, nullptr);
    facade.engine->SetSourceKind(RecordingCatalogue::kSourceFiles);
    ASSERT_EQ(facade.engine->LoadFileList(dir.Path()), 1);
    const std::optional<RecordingRoute> route = facade.control.ReadRecordingRoute(0);
    ASSERT_TRUE(route.has_value());
    ASSERT_EQ(route->points.size(), made.sideData.fixes.size());
    EXPECT_EQ(route->points[0].valid, 0);
    // Point 1 keeps the validity of its unchanged fix, so the refusal is limited to the one bad
    // record.
    EXPECT_EQ(route->points[1].valid, made.sideData.fixes[1].status != 'V') << "the others stay as they were";
}

// A control with no engine has no catalogue to read, and an engine with an empty folder loaded has
// no recording 0.
TEST(FacadeRoute, NothingWithoutAnEngineOrARecording) {
    YQCtrl alone;
    EXPECT_FALSE(alone.ReadRecordingRoute(0).has_value());

    TempDir dir;
    Facade facade;
    ASSERT_NE(facade.engine, nullptr);
    facade.engine->SetSourceKind(RecordingCatalogue::kSourceFiles);
    EXPECT_EQ(facade.engine->LoadFileList(dir.Path()), 0);
    EXPECT_FALSE(facade.control.ReadRecordingRoute(0).has_value());
}

// Loading a file sends a G-sensor header and then the data. An END follows only from
// CloseRecording, and only once.
TEST(FacadeGSensor, ARecordingAnnouncesItsSamplesAndEndsThemWhenClosed) {
    TempDir dir;
    recsim::RecordingSpec spec;
    spec.width = 640, spec.height = 480, spec.seconds = 2;
    const std::string path = WriteRecordings(dir, spec, 1).front();
    Facade facade;
    ASSERT_NE(facade.engine, nullptr);
    facade.engine->SetSourceKind(RecordingCatalogue::kSourceFiles);
    ASSERT_EQ(facade.engine->LoadFile(path), 1);

    const auto header = facade.Await(UM_GSENSOR_HEADER);
    ASSERT_TRUE(header);
    const auto announced = header->PayloadAs<PayloadOf<UM_GSENSOR_HEADER>>();
    ASSERT_TRUE(announced.has_value());
    // With two seconds, the header must announce 2 × kGSensorPerSecond samples, and its byte count
    // is that times GSensorSample::kSize.
    const std::size_t expected =
        static_cast<std::size_t>(spec.seconds) * recsim::SideDataMaker::kGSensorPerSecond;
    EXPECT_EQ(announced->byteCount, expected * GSensorSample::kSize);
    EXPECT_EQ(announced->gains, spec.gains);
    const auto data = facade.Await(UM_GSENSOR_DATA);
    ASSERT_TRUE(data);
    const auto samples = data->PayloadAs<PayloadOf<UM_GSENSOR_DATA>>();
    ASSERT_TRUE(samples.has_value());
    EXPECT_EQ(samples->size(), expected);
    // A zero wait only looks at what is already queued: no END may arrive while the recording is
    // still open.
    EXPECT_FALSE(facade.notifications.TakeNumber(UM_GSENSOR_END, std::chrono::milliseconds(0)));

    ASSERT_EQ(facade.engine->CloseRecording(), 0);
    const auto end = facade.Await(UM_GSENSOR_END);
    ASSERT_TRUE(end);
    // The END notification carries no payload.
    EXPECT_FALSE(end->payload.has_value());
    EXPECT_FALSE(facade.notifications.TakeNumber(UM_GSENSOR_HEADER, std::chrono::milliseconds(0)))
        << "the end is not an empty header";
    // Closing again ends nothing more.
    facade.engine->CloseRecording();
    // The second CloseRecording finds nothing open, so it may post no further END.
    EXPECT_FALSE(facade.notifications.TakeNumber(UM_GSENSOR_END, std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace qrn::test
