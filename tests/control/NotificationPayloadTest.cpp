// The payload table and its typed accessor: each number's record comes back through
// PayloadAs<PayloadOf<number>>(), and nothing comes back for a missing payload or another type;
// the text ids notifications carry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Notification.h"
#include "base/StringTable.h"
#include "base/TextIds.h"
#include "container/sidedata/GSensorSample.h"
#include "container/sidedata/GpsValEntry.h"
#include "jobs/CSourceBoxCtx.h"

namespace qrn {
namespace {

TEST(NotificationPayload, EachNumberCarriesItsOwnRecord) {
    GpsValEntry fix;
    fix.index = 41;
    fix.valid = 1;
    fix.latitude = 48.5;
    fix.longitude = -11.25;
    const auto gps = Notification{UM_GPS_FIX, 0, 0, fix}.PayloadAs<PayloadOf<UM_GPS_FIX>>();
    ASSERT_TRUE(gps.has_value());
    EXPECT_EQ(gps->Pack(), fix.Pack());

    GSensorHeader header;
    header.byteCount = 16;
    header.gains = {10, 12, 14};
    const auto announced =
        Notification{UM_GSENSOR_HEADER, 0, 0, header}.PayloadAs<PayloadOf<UM_GSENSOR_HEADER>>();
    ASSERT_TRUE(announced.has_value());
    EXPECT_EQ(announced->Pack(), header.Pack());

    const std::vector<GSensorSample> samples{{0, 1, 2, 3}, {3, -4, 5, -6}};
    const auto data = Notification{UM_GSENSOR_DATA, 0, 0, samples}.PayloadAs<PayloadOf<UM_GSENSOR_DATA>>();
    ASSERT_TRUE(data.has_value());
    ASSERT_EQ(data->size(), 2u);
    EXPECT_EQ((*data)[1].Pack(), samples[1].Pack());

    const auto name = Notification{UM_SNAPSHOT_FAILED, 0, 0, std::string("/x/shot.jpg")}
                          .PayloadAs<PayloadOf<UM_SNAPSHOT_FAILED>>();
    EXPECT_EQ(name, std::optional<std::string>("/x/shot.jpg"));
}

TEST(NotificationPayload, AbsentOrOtherRecordsReadAsNothing) {
    const Notification records[] = {
        Notification{UM_GPS_FIX, 0, 0, {}},                            // no payload
        Notification{UM_GPS_FIX, 0, 0, GSensorHeader{}},               // a record of another number
        Notification{UM_GSENSOR_DATA, 0, 0, std::vector<uint8_t>{1}},  // raw bytes, not samples
        Notification{UM_SNAPSHOT_FAILED, 0, 0, "/x/shot.jpg"},         // a C string, not a string
    };
    for (const Notification& n : records) {
        SCOPED_TRACE(n.number);
        EXPECT_FALSE(n.PayloadAs<PayloadOf<UM_GPS_FIX>>().has_value());
        EXPECT_FALSE(n.PayloadAs<PayloadOf<UM_GSENSOR_DATA>>().has_value());
        EXPECT_FALSE(n.PayloadAs<PayloadOf<UM_SNAPSHOT_FAILED>>().has_value());
    }
    // The accessor goes by the record's type, whatever the number says.
    EXPECT_TRUE(records[1].PayloadAs<GSensorHeader>().has_value());
}

// The text ids that notifications carry to the window (UM_JOB_MESSAGE, UM_SNAPSHOT_FAILED) name
// texts of the table.
TEST(NotificationText, TheIdsTheCoreSendsAreInTheTable) {
    for (const int32_t id : {CSourceBoxCtx::kDiskCapacityText, kTextSnapshotNotSaved}) {
        EXPECT_TRUE(StringTable::Has(id)) << id;
        EXPECT_FALSE(StringTable::Text(id).empty()) << id;
    }
    const std::string_view snapshot = StringTable::Text(kTextSnapshotNotSaved);
    ASSERT_NE(snapshot.find("%s"), std::string_view::npos);
    EXPECT_EQ(snapshot.find("%s"), snapshot.rfind("%s")) << "one file name";
}

}  // namespace
}  // namespace qrn
