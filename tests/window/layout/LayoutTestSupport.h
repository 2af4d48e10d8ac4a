#pragma once
// A layout over the recording fake, and the geometry the tests read back from the fake.
#include <memory>
#include <string>
#include <vector>

#include "FakeWindowServices.h"
#include "window/layout/CObjLayout.h"

namespace qrn::window::test {

// Counts the layout's requests to fill the grid again.
class CountingGridFiller : public GridFiller {
public:
    void RefillGrid() override { ++refills; }
    int refills = 0;
};

struct LayoutFixture {
    explicit LayoutFixture(const Rect& screen, std::vector<std::string> skinFolders = {}) {
        services.SetScreen(screen);
        layout = std::make_unique<CObjLayout>(services, std::move(skinFolders));
        layout->SetGridFiller(&filler);
        layout->Initialise();
    }

    Rect ControlRect(int32_t id) const { return services.Control(id).rect.value_or(Rect{}); }
    bool Shown(int32_t id) const { return services.Control(id).shown.value_or(false); }

    FakeWindowServices services;
    CountingGridFiller filler;
    std::unique_ptr<CObjLayout> layout;
};

inline constexpr Rect kLargeScreen{0, 0, 1920, 1080};

// A button's face: built-in art, or a file.
inline std::vector<SkinBitmap> Face(int32_t resource, const std::string& file = {}) {
    return {SkinBitmap{resource, file}};
}

}  // namespace qrn::window::test
