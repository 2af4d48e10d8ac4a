#pragma once
// Watches the removable drives for the application: the udev monitor's descriptor wakes a
// socket notifier on the GUI thread, and the events are turned into two signals.
//
// Wiring: the source dialog connects DrivesChanged() to refresh its drive list while it is
// open; the main window connects DriveAppeared() and, when no source is open, opens the drive
// as at start-up if it holds a recorder card accepting the empty password (CardDriveCheck).
#include <QObject>
#include <memory>

#include "platform/DriveMonitor.h"
#include "platform/DriveMonitorTracker.h"

class QSocketNotifier;

namespace qrn::ui {

class QtDriveWatcher : public QObject {
    Q_OBJECT
public:
    explicit QtDriveWatcher(QObject* parent = nullptr);
    ~QtDriveWatcher() override;

    // False when udev cannot be watched here: the signals then never come.
    bool Watching() const;
    // Takes events as the monitor would give them (the notifier calls it).
    void ApplyEvents(const std::vector<platform::BlockEvent>& events);

signals:
    // A drive of the drive list came, went, or its medium did.
    void DrivesChanged();
    // Drive `number` of the drive list appeared or got a medium.
    void DriveAppeared(int number);

private:
    void ReadMonitor();

    platform::DriveMonitor m_monitor;
    platform::DriveMonitorTracker m_tracker;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace qrn::ui
