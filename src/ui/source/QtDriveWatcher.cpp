/*
 * Links the drive monitor to Qt. A socket notifier reads the monitor when its descriptor is
 * readable, the tracker folds the events into an update, and the update becomes signals.
 */
#include "ui/source/QtDriveWatcher.h"

#include <QSocketNotifier>

namespace qrn::ui {

QtDriveWatcher::QtDriveWatcher(QObject* parent) : QObject(parent) {
    // With an invalid monitor no notifier is made, so Watching() is false and no signal arrives.
    if (!m_monitor.Valid()) return;
    m_notifier = std::make_unique<QSocketNotifier>(m_monitor.Fd(), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { ReadMonitor(); });
}

QtDriveWatcher::~QtDriveWatcher() = default;

bool QtDriveWatcher::Watching() const {
    return m_notifier != nullptr;
}

void QtDriveWatcher::ReadMonitor() {
    ApplyEvents(m_monitor.ReadEvents());
}

void QtDriveWatcher::ApplyEvents(const std::vector<platform::BlockEvent>& events) {
    const platform::DriveMonitorUpdate update = m_tracker.Apply(events);
    // DrivesChanged comes once per batch, before any DriveAppeared.
    if (update.listChanged) emit DrivesChanged();
    for (const int number : update.appeared) emit DriveAppeared(number);
}

}  // namespace qrn::ui
