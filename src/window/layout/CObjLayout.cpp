/*
 * Lays out the skinned main window. It owns the window body, the video, the grid, the file list,
 * the map and G-sensor panels, the progress bar, the slider, the volume slider, and one CiButton
 * per entry of the skin's button table, each computing its rectangle from this layout.
 * Initialise() sets the frame, faces, title, colours and tooltips, then calls Apply(). Apply()
 * recomputes and places the parts in the order their sizes depend on one another. Changes to the
 * view size, panels, file list, playing or repeat update the layout's state, then either apply the
 * layout again or refresh a tooltip.
 */
#include "window/layout/CObjLayout.h"

#include <array>
#include <utility>

#include "window/layout/LayoutTrace.h"
#include "window/layout/SkinBitmapIds.h"
#include "window/layout/SkinButtonTable.h"
#include "window/services/ControlIds.h"

namespace qrn::window {

namespace {

// Texts of the buttons' tooltips.
enum ToolTipText : int32_t {
    kTextOpen = 106,
    kTextPause = 107,
    kTextPlay = 108,
    kTextStop = 109,
    kTextSnapshot = 110,
    kTextSave = 111,
    kTextFastForward = 112,
    kTextSlowMotion = 113,
    kTextSetting = 114,
    kTextRotation = 148,
    kTextRepeatOn = 150,
    kTextRepeatOff = 151,
    kTextDelete = 349,
    kTextRepair = 450,
    kTextUnlock = 32791,
    kTextGSensor = 32792,
    kTextMap = 32793,
    kTextSmallSize = 32794,
    kTextMediumSize = 32795,
    kTextLargeSize = 32796,
};

// Pairs a control id with the string-table id of its tooltip.
struct FixedToolTip {
    int32_t control;
    int32_t text;
};

constexpr std::array kFixedToolTips = {
    FixedToolTip{kIdOpen, kTextOpen},
    FixedToolTip{kIdStop, kTextStop},
    FixedToolTip{kIdFast, kTextFastForward},
    FixedToolTip{kIdSlow, kTextSlowMotion},
    FixedToolTip{kIdSnapshot, kTextSnapshot},
    FixedToolTip{kIdSave, kTextSave},
    FixedToolTip{kIdToolbox, kTextSetting},
    FixedToolTip{kIdDelete, kTextDelete},
    FixedToolTip{kIdUnlock, kTextUnlock},
    FixedToolTip{kIdGSensor, kTextGSensor},
    FixedToolTip{kIdMap, kTextMap},
    FixedToolTip{kIdViewLarge, kTextLargeSize},
    FixedToolTip{kIdViewMedium, kTextMediumSize},
    FixedToolTip{kIdViewSmall, kTextSmallSize},
    FixedToolTip{kIdRepair, kTextRepair},
};

// Controls whose tooltip depends on a state or is not in the string table.
constexpr std::array kStateToolTips = {kIdPlayPause, kIdRepeat, kIdKml, kIdRotation};

constexpr const char* kKmlToolTip = "KML";
constexpr const char* kRotationSuffix = " 180\u00B0";

// Passed as both the width and the height of the ellipse that rounds each window corner.
constexpr int kCornerEllipse = 11;
constexpr int kProgressMaximum = 100;
constexpr uint32_t kWhite = 0xFFFFFF;

// The volume control along the bottom edge.
constexpr int kVolumeIconLeft = 540;
constexpr int kVolumeIconFromBottom = 26;
constexpr Size kVolumeIconSize{16, 16};
constexpr int kVolumeSliderLeft = 560;
constexpr int kVolumeSliderFromBottom = 25;
constexpr Size kVolumeSliderSize{100, 13};

}  // namespace

CObjLayout::CObjLayout(WindowServices& services, std::vector<std::string> skinFolders, const UiSet& skin)
    : m_services(services),
      m_skin(skin),
      m_bitmaps(services, std::move(skinFolders)),
      m_body(services, skin),
      m_video(services, skin),
      m_grid(services, skin),
      m_fileList(services, skin),
      m_map(services, skin),
      m_gSensor(services, skin),
      m_progressBar(services, skin),
      m_slider(services, skin),
      m_volumeSlider(services, skin, kIdVolumeSlider) {
    // One button per table entry, kept in table order for placing and lookups.
    for (const SkinButton& button : SkinButtonTable(skin))
        m_buttons.push_back(std::make_unique<CiButton>(services, skin, button));
}

void CObjLayout::Initialise() {
    // The bar starts hidden, at 0 of a 0 to 100 range.
    m_progressBar.Show(false);
    m_services.SetControlRange(kIdProgressBar, 0, kProgressMaximum);
    m_services.SetControlValue(kIdProgressBar, 0);
    InitialiseFrame();
    InitialiseButtons();
    m_services.SetWindowTitle(kWindowTitle);
    InitialiseColours();
    ReText();
    // Showing each part by its own stored flag brings the widgets in line with the layout's state
    // before the first Apply.
    m_grid.Show(m_grid.Visible());
    m_fileList.Show(m_fileList.Visible());
    const Rect screen = m_services.ScreenRect();
    // Only the screen's size is passed here; InitialiseFrame uses its position.
    m_body.AdaptToScreen(Size{screen.Width(), screen.Height()});
    Apply(true);
}

void CObjLayout::InitialiseFrame() {
    // The skin's window rectangle, on the screen the window is on.
    const Rect screen = m_services.ScreenRect();
    // The skin's position is relative to the screen. A screen at (1920, 0) with a skin window at
    // (10, 20) puts the window at (1930, 20).
    m_body.SetRect(Rect::FromSize(screen.left + m_skin.window.x, screen.top + m_skin.window.y,
                                  m_skin.window.width, m_skin.window.height));
    m_body.Place();
    m_services.SetWindowBackground(m_bitmaps.ResolveBackground(kBitmapBackground));
    m_services.SetWindowCorners(kCornerEllipse, kCornerEllipse);
}

void CObjLayout::InitialiseButtons() {
    for (const auto& button : m_buttons) {
        const SkinButton& entry = button->Button();
        const SkinBitmap face = m_bitmaps.Resolve(entry.face);
        // A sizedBy of 0 means the face gives its own size. Otherwise the button is sized by
        // another bitmap, whose size need not match the face.
        const SkinBitmap sizing = entry.sizedBy == 0 ? face : m_bitmaps.Resolve(entry.sizedBy);
        button->SetFace(face, m_services.ImageSize(sizing));
    }
    m_services.SetControlBitmaps(kIdVolumeIcon, {m_bitmaps.Resolve(kBitmapVolume)});
}

void CObjLayout::InitialiseColours() {
    m_services.SetControlColour(kIdProgressBar, ColourRole::kText, Colour::FromBgr(m_skin.progressText));
    m_services.SetControlColour(kIdProgressBar, ColourRole::kTextOnBar,
                                Colour::FromBgr(m_skin.progressTextOnBar));
    m_services.SetControlColour(kIdProgressBar, ColourRole::kBar, Colour::FromBgr(m_skin.progressBar));
    m_services.SetControlColour(kIdProgressBar, ColourRole::kBackground,
                                Colour::FromBgr(m_skin.progressBackground));
    m_services.SetControlColour(kIdGroupList, ColourRole::kText, Colour::FromBgr(m_skin.labelText));
    // Only the list's normal background is fixed to white; every other group-list colour comes
    // from the skin.
    m_services.SetControlColour(kIdGroupList, ColourRole::kBackground, Colour::FromBgr(kWhite));
    m_services.SetControlColour(kIdGroupList, ColourRole::kLockedText,
                                Colour::FromBgr(m_skin.lockedCells.text));
    m_services.SetControlColour(kIdGroupList, ColourRole::kLockedBackground,
                                Colour::FromBgr(m_skin.lockedCells.background));
    m_services.SetControlColour(kIdGroupList, ColourRole::kDamagedText,
                                Colour::FromBgr(m_skin.damagedCells.text));
    m_services.SetControlColour(kIdGroupList, ColourRole::kDamagedBackground,
                                Colour::FromBgr(m_skin.damagedCells.background));
}

std::string CObjLayout::ToolTip(int32_t id) const {
    switch (id) {
        case kIdPlayPause:
            // The tooltip names what a click would do: Pause while playing, Play otherwise. The
            // repeat tooltip likewise names the opposite of the current state.
            return m_services.Text(m_playing ? kTextPause : kTextPlay);
        case kIdRepeat:
            return m_services.Text(m_repeatOn ? kTextRepeatOff : kTextRepeatOn);
        case kIdKml:
            return kKmlToolTip;
        case kIdRotation:
            return m_services.Text(kTextRotation) + kRotationSuffix;
        default:
            break;
    }
    // An id found in neither place gets an empty tooltip.
    for (const FixedToolTip& tip : kFixedToolTips)
        if (tip.control == id) return m_services.Text(tip.text);
    return {};
}

void CObjLayout::ReText() {
    // Sets every tooltip from the current texts, fixed ones and state-dependent ones alike.
    for (const FixedToolTip& tip : kFixedToolTips) m_services.SetToolTip(tip.control, ToolTip(tip.control));
    for (const int32_t id : kStateToolTips) m_services.SetToolTip(id, ToolTip(id));
}

void CObjLayout::ShowPlaying(bool playing) {
    // Stored before the tooltip is rebuilt, since ToolTip() reads it.
    m_playing = playing;
    for (const auto& button : m_buttons) {
        // Only the play/pause button changes: its face shows Pause while playing and Play
        // otherwise.
        if (button->ControlId() != kIdPlayPause) continue;
        const SkinBitmap face = m_bitmaps.Resolve(playing ? kBitmapPause : kBitmapPlay);
        button->SetFace(face, m_services.ImageSize(face));
        // The two faces may differ in size.
        button->Compute(*this);
        button->Place();
    }
    m_services.SetToolTip(kIdPlayPause, ToolTip(kIdPlayPause));
}

void CObjLayout::ShowRepeat(bool repeatOn) {
    m_repeatOn = repeatOn;
    m_services.SetToolTip(kIdRepeat, ToolTip(kIdRepeat));
}

const CiButton* CObjLayout::Button(int32_t id) const {
    for (const auto& button : m_buttons)
        if (button->ControlId() == id) return button.get();
    // Returns nullptr when no button has that control id.
    return nullptr;
}

CiPanel* CObjLayout::Panel(int32_t panelId) {
    // A panel answers to both its window id and its dock id; any other id gives nullptr.
    if (panelId == kIdMapWindow || panelId == kIdDockMap) return &m_map;
    if (panelId == kIdGSensorWindow || panelId == kIdDockGSensor) return &m_gSensor;
    return nullptr;
}

void CObjLayout::ChangeViewSize(ViewSize view) {
    // Asking for the current view does nothing, not even an Apply.
    if (view == m_view) return;
    m_view = view;
    Apply(true);
}

void CObjLayout::SetPanelOpen(int32_t panelId, bool open) {
    CiPanel* panel = Panel(panelId);
    // An unknown id, or a panel already in the requested state, changes nothing.
    if (panel == nullptr || panel->Visible() == open) return;
    panel->SetOpen(open);
    Apply(true);
}

bool CObjLayout::ToggleDocking(int32_t panelId) {
    CiPanel* panel = Panel(panelId);
    // Docking cannot be toggled in the large view, for a hidden panel, or for an unknown id; false
    // tells the caller nothing changed.
    if (panel == nullptr || m_view == ViewSize::kLarge || !panel->Visible()) return false;
    panel->ToggleWantsDocked();
    Apply(true);
    return true;
}

void CObjLayout::SetFileListVisible(bool visible) {
    if (visible == m_fileList.Visible()) return;
    m_fileList.SetVisible(visible);
    // Apply(false) leaves the panels docked or floating as they are.
    Apply(false);
}

void CObjLayout::Refresh() {
    // A lock followed straight away by an unlock, with nothing between; its only effect is
    // whatever the services do on unlocking.
    m_services.LockWindowUpdates(true);
    m_services.LockWindowUpdates(false);
}

void CObjLayout::PlaceVolumeSlider() {
    const int height = m_body.GetRect().Height();
    // Both are measured from the body's height, not the screen's. With a height of 500 the icon's
    // top is at 474 and the slider's at 475, at fixed x positions whatever the width.
    m_services.MoveControl(kIdVolumeIcon, Rect::FromSize(kVolumeIconLeft, height - kVolumeIconFromBottom,
                                                         kVolumeIconSize.width, kVolumeIconSize.height));
    m_volumeSlider.SetRect(Rect::FromSize(kVolumeSliderLeft, height - kVolumeSliderFromBottom,
                                          kVolumeSliderSize.width, kVolumeSliderSize.height));
    m_volumeSlider.Place();
    // Hidden on every layout pass, not only at start.
    m_services.ShowControl(kIdUnusedSkinControl, false);
}

void CObjLayout::RedockPanels() {
    // The map follows its own wish to dock; the G-sensor decides through ShouldDock() with this
    // layout.
    if (m_map.Visible()) m_map.Redock(m_map.WantsDocked());
    if (m_gSensor.Visible()) {
        const bool dock = m_gSensor.ShouldDock(*this);
        // Only a G-sensor not yet floating is given the window's rectangle before Redock(false).
        if (!dock && !m_gSensor.Floating()) m_gSensor.PrepareToFloat(m_services.WindowRect());
        m_gSensor.Redock(dock);
    }
}

void CObjLayout::PlaceButtons() {
    for (const auto& button : m_buttons) {
        button->Compute(*this);
        button->Place();
        // Buttons not marked shownByLayout keep whatever visibility they had.
        if (button->Button().shownByLayout) button->Show(true);
    }
    const Rect& window = m_body.GetRect();
    LAYOUT_TRACE("YQPLAYDlgUI Width=%d Height=%d right=%d left=%d top=%d bottom=%d\n", window.Width(),
                 window.Height(), window.right, window.left, window.top, window.bottom);
}

void CObjLayout::PlaceGrid() {
    const int previousHeight = m_grid.GetRect().Height();
    m_grid.Compute(*this);
    // In the large view the grid's rectangle is still computed, but the grid is neither placed nor
    // refilled.
    if (m_view == ViewSize::kLarge) return;
    m_grid.Place();
    // Refilled only when its height changed and a filler is set.
    if (m_grid.GetRect().Height() != previousHeight && m_gridFiller != nullptr) m_gridFiller->RefillGrid();
}

void CObjLayout::ShowPanelsAndToggles() {
    for (CiPanel* panel : {static_cast<CiPanel*>(&m_map), static_cast<CiPanel*>(&m_gSensor)}) {
        // A panel's dock toggle shows only while the panel is visible and the view is not large;
        // hidden panels are not hidden here.
        m_services.ShowControl(panel->DockButton(), panel->Visible() && m_view != ViewSize::kLarge);
        if (panel->Visible()) panel->Show(true);
    }
}

void CObjLayout::Apply(bool redock) {
    const bool large = m_view == ViewSize::kLarge;
    const Rect previousVideo = m_video.GetRect();
    // previousVideo is taken before Compute so the old and new rectangles can be compared.
    m_video.Compute(*this);
    // A new video width reshapes the whole window: paint it once, when everything is placed.
    const bool widthChanged = previousVideo.Width() != m_video.GetRect().Width();
    // Paired with the unlock below; both run only when the width changed.
    if (widthChanged) m_services.LockWindowUpdates(true);
    // The video is moved only when its rectangle actually changed.
    if (m_video.GetRect() != previousVideo) m_video.Place();

    if (redock) RedockPanels();
    // The window's height follows the parts under the video, so those are computed first.
    m_gSensor.Compute(*this);
    m_fileList.Compute(*this);
    m_body.Compute(*this);
    m_body.Place();
    PlaceButtons();
    PlaceVolumeSlider();

    m_progressBar.Compute(*this);
    m_progressBar.Place();
    // In the large view the grid and file list are hidden but keep their Visible() flags, so they
    // return when the view changes.
    m_grid.Show(m_grid.Visible() && !large);
    m_fileList.Show(m_fileList.Visible() && !large);
    m_gSensor.Place();
    if (m_fileList.Visible() && !large) m_fileList.Place();
    // The docked map takes the top of the grid's column, so it is placed first.
    m_map.Compute(*this);
    m_map.Place();
    PlaceGrid();

    if (widthChanged) m_services.LockWindowUpdates(false);
    ShowPanelsAndToggles();
    // The slider is computed and placed last, after the lock is lifted and the panels and toggles
    // are shown.
    m_slider.Compute(*this);
    m_slider.Place();
}

}  // namespace qrn::window
