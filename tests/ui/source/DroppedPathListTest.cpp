// Drops and command-line arguments become the local paths the main window opens.
#include <gtest/gtest.h>

#include <QDir>
#include <QMimeData>

#include "ui/source/DroppedPathList.h"

namespace qrn::ui {
namespace {

// File URLs keep their order and a folder's trailing slash; the https URL is skipped.
TEST(DroppedPathListTest, OnlyLocalFilesAreTaken) {
    QMimeData drop;
    drop.setUrls({QUrl::fromLocalFile("/media/card/PICT0001.AVI"), QUrl("https://example.org/a.avi"),
                  QUrl::fromLocalFile("/media/my videos/")});
    EXPECT_TRUE(DroppedPathList::CanOpen(&drop));
    EXPECT_EQ(DroppedPathList::FromMimeData(&drop),
              (std::vector<std::string>{"/media/card/PICT0001.AVI", "/media/my videos/"}));

    QMimeData remote;
    remote.setUrls({QUrl("https://example.org/a.avi")});
    QMimeData text;
    text.setText("/media/card/PICT0001.AVI");
    // Remote URLs only, text that names a path but carries no URLs, and a null pointer all give
    // nothing to open.
    for (const QMimeData* data :
         {static_cast<const QMimeData*>(&remote), static_cast<const QMimeData*>(&text),
          static_cast<const QMimeData*>(nullptr)}) {
        EXPECT_FALSE(DroppedPathList::CanOpen(data));
        EXPECT_TRUE(DroppedPathList::FromMimeData(data).empty());
    }
}

TEST(DroppedPathListTest, ArgumentsBecomeAbsolutePaths) {
    const std::string here = QDir::currentPath().toStdString();
    // A relative name is joined to the current directory, "/tmp/../tmp/rec/" is normalised to
    // "/tmp/rec", a file URL is percent-decoded and an empty argument is dropped.
    EXPECT_EQ(DroppedPathList::FromArguments({"card.img", "/tmp/../tmp/rec/", "file:///media/a%20b.avi", ""}),
              (std::vector<std::string>{here + "/card.img", "/tmp/rec", "/media/a b.avi"}));
}

}  // namespace
}  // namespace qrn::ui
