#pragma once
// The main window on Qt: a frameless window that holds the video areas, the buttons, the
// sliders and the progress bar under the ids the window logic uses, moves when its background
// is dragged, and takes dropped files. It only builds and wires; what happens is the logic's.
#include <QPoint>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "ui/services/SkinnedWindow.h"

class QAbstractButton;
class QLabel;
class QProgressBar;
class QSlider;

namespace qrn {
class QtVideoSurface;
}

namespace qrn::ui {

class GroupListWidget;
class QtWindowServices;
class RecordingGridWidget;

class MainWindow : public QWidget, public SkinnedWindow {
    Q_OBJECT

public:
    struct Commands {
        std::function<void(int32_t id)> button;  // a button was pressed
        std::function<void(const std::vector<std::string>& paths)> drop;
        std::function<void()> closing;  // the window is about to close
    };

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Registers every control under its id.
    void RegisterControls(QtWindowServices& services);
    void SetCommands(Commands commands);

    QtVideoSurface* VideoFirst() const { return m_videoFirst; }
    QtVideoSurface* VideoSecond() const { return m_videoSecond; }
    GroupListWidget* GroupList() const { return m_groupList; }
    RecordingGridWidget* Grid() const { return m_grid; }

    // The local files of a drop (URLs of other kinds are left out).
    static std::vector<std::string> LocalPaths(const QList<QUrl>& urls);

    void SetBackground(const QPixmap& background) override;
    void SetCornerSize(const QSize& ellipse) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QAbstractButton* AddButton(int32_t id);
    void ApplyCorners();

    Commands m_commands;
    QtVideoSurface* m_videoFirst = nullptr;
    QtVideoSurface* m_videoSecond = nullptr;
    GroupListWidget* m_groupList = nullptr;
    RecordingGridWidget* m_grid = nullptr;
    QProgressBar* m_progress = nullptr;
    QSlider* m_position = nullptr;
    QSlider* m_volume = nullptr;
    QLabel* m_volumeIcon = nullptr;
    QPixmap m_background;
    QSize m_corners;
    std::vector<std::pair<int32_t, QAbstractButton*>> m_buttons;
    // Dragging the frameless window by its background.
    bool m_dragging = false;
    QPoint m_dragOffset;
};

}  // namespace qrn::ui
