#pragma once
// Places the main window and its parts from the skin record for the current view size: once at
// start, and again whenever the view size, the screen, the language or a panel changes.
// Everything it does to the window goes through WindowServices. Window thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "window/layout/CObjLayoutBase.h"
#include "window/layout/CiBody.h"
#include "window/layout/CiButton.h"
#include "window/layout/CiFileGrid.h"
#include "window/layout/CiFileList.h"
#include "window/layout/CiGSensor.h"
#include "window/layout/CiGoogleMap.h"
#include "window/layout/CiProgressBar.h"
#include "window/layout/CiSliderBar.h"
#include "window/layout/CiView.h"
#include "window/layout/GridFiller.h"
#include "window/layout/SkinBitmaps.h"
#include "window/layout/UiSet.h"
#include "window/layout/ViewSize.h"

namespace qrn::window {

class CObjLayout {
public:
    static constexpr const char* kWindowTitle = "QRNPlayer";

    // `skinFolders`: where a "UI" folder with replacement bitmaps may be, in order.
    CObjLayout(WindowServices& services, std::vector<std::string> skinFolders, const UiSet& skin = kUiSet);
    virtual ~CObjLayout() = default;
    CObjLayout(const CObjLayout&) = delete;
    CObjLayout& operator=(const CObjLayout&) = delete;

    // Sets up every part and applies the layout; once, when the main window is created.
    void Initialise();

    // Places the volume slider and its icon along the window's bottom edge.
    virtual void PlaceVolumeSlider();
    // Places everything for the current state; `redock` also docks or floats the open panels
    // as the docking toggles and the view size say.
    virtual void Apply(bool redock);
    // Repaints the window at once after locked updates.
    virtual void Refresh();
    // Sets every tooltip again in the current language.
    void ReText();

    // A new view size; the layout is applied with the panels redocked. Nothing when unchanged.
    void ChangeViewSize(ViewSize view);
    // The map or G-sensor window (by its panel id) was opened or closed; the layout is applied.
    void SetPanelOpen(int32_t panelId, bool open);
    // The docking toggle of a panel, by its panel id or its toggle button's id. Ignored in the
    // large size and for a panel that is not open; returns whether the layout changed.
    bool ToggleDocking(int32_t panelId);
    // Whether the group list takes part in the layout (it does unless told otherwise).
    void SetFileListVisible(bool visible);

    // The play/pause button's face and tooltip, and the repeat button's tooltip.
    void ShowPlaying(bool playing);
    void ShowRepeat(bool repeatOn);
    void SetGridFiller(GridFiller* filler) { m_gridFiller = filler; }

    ViewSize View() const { return m_view; }
    const UiSet& Skin() const { return m_skin; }
    // Set by the screen adaptation: the 1024 x 768 screen, on which the G-sensor graph is drawn
    // compressed.
    bool CompactGraph() const { return m_body.Compact(); }
    const SkinBitmaps& Bitmaps() const { return m_bitmaps; }

    const CiView& Video() const { return m_video; }
    const CiBody& Body() const { return m_body; }
    const CiFileGrid& Grid() const { return m_grid; }
    const CiFileList& FileList() const { return m_fileList; }
    const CiGSensor& GSensor() const { return m_gSensor; }
    const CiGoogleMap& Map() const { return m_map; }
    const CiProgressBar& ProgressBar() const { return m_progressBar; }
    const CiSliderBar& Slider() const { return m_slider; }
    // The button element of control `id`; null when the layout does not place it.
    const CiButton* Button(int32_t id) const;

private:
    CiPanel* Panel(int32_t panelId);
    void InitialiseFrame();
    void InitialiseButtons();
    void InitialiseColours();
    void RedockPanels();
    void PlaceButtons();
    void PlaceGrid();
    void ShowPanelsAndToggles();
    std::string ToolTip(int32_t id) const;

    WindowServices& m_services;
    const UiSet& m_skin;
    SkinBitmaps m_bitmaps;
    ViewSize m_view = ViewSize::kSmall;
    bool m_playing = false;
    bool m_repeatOn = false;
    GridFiller* m_gridFiller = nullptr;

    CiBody m_body;
    CiView m_video;
    CiFileGrid m_grid;
    CiFileList m_fileList;
    CiGoogleMap m_map;
    CiGSensor m_gSensor;
    CiProgressBar m_progressBar;
    CiSliderBar m_slider;
    CObjLayoutBase m_volumeSlider;
    std::vector<std::unique_ptr<CiButton>> m_buttons;
};

}  // namespace qrn::window
