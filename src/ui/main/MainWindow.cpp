/*
 * Builds the frameless main window and every child the skin layout positions: the video surfaces,
 * the group list, the grid, a hidden progress bar, the sliders, the volume icon and the skinned
 * buttons. RegisterControls hands each child to the window services under its control id, so it
 * can only run after construction. User input leaves through the Commands callbacks given to
 * SetCommands: button ids, dropped local paths and closing; any empty callback is skipped. The
 * window paints its own nine-part background, clips itself to rounded corners and moves when
 * dragged.
 */
#include "ui/main/MainWindow.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QRegion>
#include <QResizeEvent>
#include <QSlider>
#include <QUrl>

#include "ui/QtVideoSurface.h"
#include "ui/library/GroupListWidget.h"
#include "ui/library/RecordingGridWidget.h"
#include "ui/services/QtWindowServices.h"
#include "ui/skin/SkinButton.h"
#include "window/services/ControlIds.h"

namespace qrn::ui {

using namespace window;

namespace {

// The window's size in the small view, before the skin layout places everything.
constexpr int kInitialWidth = 904;
constexpr int kInitialHeight = 736;

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QWidget(parent, Qt::FramelessWindowHint | Qt::Window) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("QRNPlayer"));
    setAcceptDrops(true);
    resize(kInitialWidth, kInitialHeight);
    m_videoFirst = new QtVideoSurface(this);
    m_videoSecond = new QtVideoSurface(this);
    m_videoSecond->hide();
    m_groupList = new GroupListWidget(this);
    m_grid = new RecordingGridWidget(this);
    m_progress = new QProgressBar(this);
    m_progress->setTextVisible(false);
    m_progress->hide();
    m_position = new QSlider(Qt::Horizontal, this);
    m_volume = new QSlider(Qt::Horizontal, this);
    // The volume runs in ten steps and starts at the top of its range.
    m_volume->setRange(0, 10);
    m_volume->setValue(10);
    m_volumeIcon = new QLabel(this);
    // Every skinned button; the layout gives each its face and place, and shows those it uses.
    for (const int32_t id :
         {kIdOpen,        kIdPlayPause,  kIdStop,      kIdFast,     kIdSlow,     kIdSnapshot, kIdSave,
          kIdToolbox,     kIdClose,      kIdMinimise,  kIdDelete,   kIdUnlock,   kIdGSensor,  kIdMap,
          kIdViewLarge,   kIdViewMedium, kIdViewSmall, kIdSpeedMph, kIdSpeedKmh, kIdRepair,   kIdDockMap,
          kIdDockGSensor, kIdKml,        kIdRotation,  kIdRepeat})
        AddButton(id);
}

MainWindow::~MainWindow() = default;

QAbstractButton* MainWindow::AddButton(int32_t id) {
    auto* button = new SkinButton(this);
    button->setObjectName(QStringLiteral("button%1").arg(id));
    // The lambda reads m_commands at click time, so buttons made before SetCommands still reach
    // the callback set later; before that, a click does nothing.
    connect(button, &SkinButton::clicked, this, [this, id] {
        if (m_commands.button) m_commands.button(id);
    });
    m_buttons.emplace_back(id, button);
    return button;
}

void MainWindow::RegisterControls(QtWindowServices& services) {
    services.RegisterControl(kIdVideoFirst, m_videoFirst);
    services.RegisterControl(kIdVideoSecond, m_videoSecond);
    services.RegisterControl(kIdGroupList, m_groupList);
    services.RegisterControl(kIdGrid, m_grid);
    services.RegisterControl(kIdProgressBar, m_progress);
    services.RegisterControl(kIdPositionSlider, m_position);
    services.RegisterControl(kIdVolumeSlider, m_volume);
    services.RegisterControl(kIdVolumeIcon, m_volumeIcon);
    for (const auto& [id, button] : m_buttons) services.RegisterControl(id, button);
}

void MainWindow::SetCommands(Commands commands) {
    m_commands = std::move(commands);
}

std::vector<std::string> MainWindow::LocalPaths(const QList<QUrl>& urls) {
    std::vector<std::string> paths;
    for (const QUrl& url : urls) {
        // Only local files count and remote URLs are left out, so a drag that carries only remote
        // URLs is refused.
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    }
    return paths;
}

void MainWindow::SetBackground(const QPixmap& background) {
    m_background = background;
    update();
}

void MainWindow::SetCornerSize(const QSize& ellipse) {
    m_corners = ellipse;
    ApplyCorners();
}

void MainWindow::ApplyCorners() {
    // An empty size, meaning zero width or height, removes the mask and leaves square corners.
    if (m_corners.isEmpty()) {
        clearMask();
        return;
    }
    QPainterPath outline;
    // The size gives the corner ellipse's full width and height, so the radii are half of each:
    // for example, 20 x 16 gives radii 10 and 8.
    outline.addRoundedRect(QRectF(rect()), m_corners.width() / 2.0, m_corners.height() / 2.0);
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    // The mask is in widget coordinates, so it is rebuilt on every resize to follow the new rect.
    ApplyCorners();
    QWidget::resizeEvent(event);
}

void MainWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_background.isNull()) {
        painter.fillRect(rect(), QColor(0x24, 0x28, 0x30));
        return;
    }
    // Nine parts: the corners and edges of the bitmap keep their size, its middle stretches.
    const int w = m_background.width() / 3;
    const int h = m_background.height() / 3;
    const QRect source = m_background.rect();
    const QRect target = rect();
    const int xs[] = {0, w, source.width() - w, source.width()};
    const int ys[] = {0, h, source.height() - h, source.height()};
    const int xt[] = {0, w, target.width() - w, target.width()};
    const int yt[] = {0, h, target.height() - h, target.height()};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            // The rects are built from inclusive corner points, which is why each far edge has 1
            // subtracted.
            painter.drawPixmap(
                QRect(QPoint(xt[column], yt[row]), QPoint(xt[column + 1] - 1, yt[row + 1] - 1)), m_background,
                QRect(QPoint(xs[column], ys[row]), QPoint(xs[column + 1] - 1, ys[row + 1] - 1)));
        }
    }
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        // The offset from the window's top-left corner to the cursor is kept so the window follows
        // the cursor without jumping.
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    QWidget::mousePressEvent(event);
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - m_dragOffset);
    QWidget::mouseMoveEvent(event);
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // The drag is accepted only when it holds at least one local path; otherwise the cursor shows
    // a refused drop.
    if (!LocalPaths(event->mimeData()->urls()).empty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const std::vector<std::string> paths = LocalPaths(event->mimeData()->urls());
    if (paths.empty()) return;
    event->acceptProposedAction();
    if (m_commands.drop) m_commands.drop(paths);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The closing callback runs before the close is accepted, and the close always goes ahead.
    if (m_commands.closing) m_commands.closing();
    event->accept();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // Enter does nothing in the main window; Escape closes it like the close button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace qrn::ui
