// The card jobs from a shell: the card's catalogue and group list are built as the desktop
// application builds them, the chosen groups become job records as its group list makes
// them, and the job runs on the same worker, with a progress bar on a terminal.
#include "cli/JobCommands.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <numeric>

#include "base/Notification.h"
#include "base/StringTable.h"
#include "base/TextIds.h"
#include "catalogue/RecordingCatalogue.h"
#include "catalogue/Timeline.h"
#include "cli/CardArgument.h"
#include "cli/CardPassword.h"
#include "cli/ExitCode.h"
#include "cli/InitResult.h"
#include "cli/ProgressBar.h"
#include "jobs/CSourceBoxCtx.h"
#include "jobs/CatalogueJobAccess.h"
#include "jobs/JobRecordBuilder.h"
#include "storage/QDiskSystem.h"

namespace qrn::cli {
namespace {

struct JobOptions {
    std::string card;
    std::string password;
    std::vector<int> groups;  // 1-based rows of the group list
    bool all = false;
    std::string outputDir;
    std::string channel;
    bool gpsLog = false;
    bool yes = false;
};

// Hears the worker: counts progress for the bar and wakes the command when the job ended.
class CommandJobNotifier : public JobNotifier {
public:
    CommandJobNotifier(const char* label, int units) : m_bar(label), m_units(std::max(units, 1)) {}

    void PostJobEvent(uint32_t number, int64_t) override {
        std::lock_guard<std::mutex> lock(m_lock);
        if (number == UM_JOB_PROGRESS) m_bar.Update(static_cast<int>(100 * ++m_progress / m_units));
        if (number == UM_JOB_ERROR) m_failed = true;
        if (number == UM_JOB_DONE || number == UM_JOB_ERROR) {
            m_ended = true;
            m_changed.notify_all();
        }
    }
    void SendJobEvent(uint32_t number, int64_t value) override { PostJobEvent(number, value); }
    void ShowJobMessage(int32_t textId) override {
        if (StringTable::Has(textId))
            std::fprintf(stderr, "%s\n", std::string(StringTable::Text(textId)).c_str());
    }

    void WaitForEnd() {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [this] { return m_ended; });
    }
    bool Failed() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_failed;
    }

private:
    std::mutex m_lock;  // guards everything below; the worker thread calls in
    std::condition_variable m_changed;
    ProgressBar m_bar;
    int m_units;
    int m_progress = 0;
    bool m_ended = false;
    bool m_failed = false;
};

// The card attached and its catalogue and group list built; the volume outlives the catalogue,
// whose card probe reads through it.
struct OpenedCard {
    QDiskSystem volume;
    RecordingCatalogue catalogue;
    Timeline timeline;
    std::string driveText;
    int driveNumber = -1;

    ~OpenedCard() {
        catalogue.SetSourceKind(RecordingCatalogue::kSourceFiles);
        volume.CloseAll();
    }
};

int OpenCard(const JobOptions& options, OpenedCard& opened) {
    std::string error;
    if (!ResolveCard(options.card, &opened.driveText, &error)) {
        std::fprintf(stderr, "qrn: %s\n", error.c_str());
        return kExitFailed;
    }
    if (const int refused = CheckCardPassword(opened.driveText, options.password); refused != kExitOk)
        return refused;
    const int result = opened.volume.Init(opened.driveText);
    if (result != 0) return ReportInitResult(result, opened.driveText);
    opened.driveNumber = opened.volume.PhysicalDrive();
    opened.catalogue.SetSourceKind(RecordingCatalogue::kSourceCard, &opened.volume);
    opened.catalogue.LoadFileList(std::string());
    if (!opened.timeline.Build(opened.catalogue)) {
        std::fprintf(stderr, "%s\n", std::string(StringTable::Text(kTextNoVideoData)).c_str());
        return kExitFailed;
    }
    return kExitOk;
}

// 0-based group rows from --group and --all; false (with the message) when one is out of range.
bool ChosenRows(const JobOptions& options, const Timeline& timeline, std::vector<int32_t>* rows) {
    const int count = static_cast<int>(timeline.Groups().size());
    if (options.all) {
        rows->resize(static_cast<std::size_t>(count));
        std::iota(rows->begin(), rows->end(), 0);
        return true;
    }
    for (const int group : options.groups) {
        if (group < 1 || group > count) {
            std::fprintf(stderr, "qrn: the card has groups 1 to %d; there is no group %d\n", count, group);
            return false;
        }
        rows->push_back(group - 1);
    }
    return true;
}

std::string FolderOf(const std::string& dir) {
    return dir.empty() || dir.back() == '/' ? dir : dir + "/";
}

// Runs one job on the worker and waits for its end.
int RunJob(OpenedCard& opened, int32_t event, std::vector<JobGroup> records, int splitMode, const char* label,
           int units) {
    CommandJobNotifier notifier(label, units);
    CatalogueJobAccess catalogue(opened.catalogue);
    CSourceBoxCtx worker(&notifier);
    worker.SetCardDrive(opened.driveNumber);
    worker.SetCatalogue(&catalogue);
    worker.SetSplitMode(splitMode);
    worker.SetGroupJob(std::move(records), event);
    if (!worker.Start()) {
        std::fprintf(stderr, "qrn: the job could not start: the card cannot be read as it was listed\n");
        return kExitFailed;
    }
    notifier.WaitForEnd();
    worker.Stop(-1);  // the job has ended; this only joins its thread
    if (notifier.Failed() || worker.LastMessage() != 0) {
        if (worker.LastMessage() == 0) std::fprintf(stderr, "qrn: %s failed\n", label);
        return kExitFailed;
    }
    return kExitOk;
}

// Seconds the groups' recordings cover on their time lines: the backup's progress units.
int ShownSeconds(const Timeline& timeline, const std::vector<JobGroup>& records) {
    int64_t seconds = 0;
    for (const JobGroup& record : records)
        for (int32_t i = record.skip; i < record.skip + record.take; ++i) {
            const TimelineEntry& entry = timeline.Entries()[static_cast<std::size_t>(i)];
            seconds += entry.shownEnd - entry.shownStart;
        }
    return static_cast<int>(seconds);
}

int Backup(const JobOptions& options) {
    OpenedCard opened;
    if (const int result = OpenCard(options, opened); result != kExitOk) return result;
    std::vector<int32_t> rows;
    if (!ChosenRows(options, opened.timeline, &rows)) return kExitUsage;
    const std::string folder = FolderOf(options.outputDir);
    // Damaged groups are not backed up, as the group list unticks them.
    std::vector<int32_t> kept;
    for (const int32_t row : rows)
        if (opened.timeline.Groups()[static_cast<std::size_t>(row)].image != Timeline::kImageDamaged)
            kept.push_back(row);
    if (kept.empty()) {
        std::fprintf(stderr, "qrn: the chosen groups hold only damaged recordings; repair them first\n");
        return kExitFailed;
    }
    std::vector<JobGroup> records = RecordsFromGroupRows(opened.timeline, kept, folder);
    const int split = options.channel == "left"    ? CSourceBoxCtx::kSplitLeft
                      : options.channel == "right" ? CSourceBoxCtx::kSplitRight
                                                   : CSourceBoxCtx::kSplitNone;
    std::vector<std::string> bases;
    for (const JobGroup& record : records) bases.push_back(record.outputPath);
    const int units = ShownSeconds(opened.timeline, records);
    const int result = RunJob(opened, AVI_EVENT_RECORD_BY_GROUP, std::move(records), split, "Backup", units);
    for (const std::string& base : bases)
        for (int n = 0; std::filesystem::exists(base + "-" + std::to_string(n) + ".avi"); ++n)
            std::printf("%s-%d.avi\n", base.c_str(), n);
    return result;
}

int Kml(const JobOptions& options) {
    OpenedCard opened;
    if (const int result = OpenCard(options, opened); result != kExitOk) return result;
    const std::string folder = FolderOf(options.outputDir);
    if (options.gpsLog) {
        JobGroup record;
        record.outputPath = folder;
        const int result =
            RunJob(opened, AVI_EVENT_KML_BY_GPSLOG, {record}, CSourceBoxCtx::kSplitNone, "KML", 1);
        if (result == kExitOk && std::filesystem::exists(folder + "Gps_Log.kml"))
            std::printf("%sGps_Log.kml\n", folder.c_str());
        else if (result == kExitOk)
            std::fprintf(stderr, "qrn: the card holds no GPS log\n");
        return result;
    }
    std::vector<int32_t> rows;
    if (!ChosenRows(options, opened.timeline, &rows)) return kExitUsage;
    std::vector<JobGroup> records = RecordsFromGroupRows(opened.timeline, rows, folder);
    std::vector<std::string> files;
    for (const JobGroup& record : records) files.push_back(record.outputPath + ".kml");
    const int units = static_cast<int>(records.size()) + 1;
    const int result =
        RunJob(opened, AVI_EVENT_KML_BY_GROUP, std::move(records), CSourceBoxCtx::kSplitNone, "KML", units);
    for (const std::string& file : files)
        if (std::filesystem::exists(file)) std::printf("%s\n", file.c_str());
    return result;
}

int Repair(const JobOptions& options) {
    OpenedCard opened;
    if (const int result = OpenCard(options, opened); result != kExitOk) return result;
    std::vector<int32_t> rows;
    if (!ChosenRows(options, opened.timeline, &rows)) return kExitUsage;
    // Only damaged groups are repaired, as the group list keeps only those ticked.
    std::vector<int32_t> damaged;
    for (const int32_t row : rows)
        if (opened.timeline.Groups()[static_cast<std::size_t>(row)].image == Timeline::kImageDamaged)
            damaged.push_back(row);
    if (damaged.empty()) {
        std::printf("No damaged recording in the chosen groups.\n");
        return kExitOk;
    }
    std::vector<JobGroup> records = RecordsFromGroupRows(opened.timeline, damaged, std::string());
    const int units = static_cast<int>(records.size()) + 1;
    return RunJob(opened, AVI_EVENT_REPAIR_BY_GROUP, std::move(records), CSourceBoxCtx::kSplitNone, "Repair",
                  units);
}

int ChangeLocksOrDelete(const JobOptions& options, int32_t event) {
    const bool deleting = event == AVI_EVENT_DELETE_BY_GROUP;
    if (!options.yes) {
        std::fprintf(stderr, "%s\nqrn: nothing was written; give --yes to go ahead\n",
                     deleting ? "Sure to delete it ?" : "Sure to unlock it ?");
        return kExitUsage;
    }
    OpenedCard opened;
    if (const int result = OpenCard(options, opened); result != kExitOk) return result;
    std::vector<int32_t> rows;
    if (!ChosenRows(options, opened.timeline, &rows)) return kExitUsage;
    std::vector<JobGroup> records = RecordsFromGroupRows(opened.timeline, rows, std::string());
    int units = 0;
    for (const JobGroup& record : records) units += record.take;
    return RunJob(opened, event, std::move(records), CSourceBoxCtx::kSplitNone,
                  deleting ? "Delete" : "Unlock", units);
}

void AddGroupOptions(CLI::App* command, JobOptions& options) {
    command->add_option("CARD", options.card, "block device or card image")->required();
    auto* group =
        command->add_option("--group", options.groups, "1-based row of the group list (repeatable)");
    auto* all = command->add_flag("--all", options.all, "every group");
    group->excludes(all);
}

}  // namespace

void AddJobCommands(CLI::App& app, CommonOptions& common, int& exitCode) {
    static JobOptions backup, kml, repair, remove, unlock;

    auto* backupCommand = app.add_subcommand("backup", "back groups up to AVI files");
    AddGroupOptions(backupCommand, backup);
    backupCommand->add_option("-o", backup.outputDir, "folder for the AVI files")->required();
    backupCommand->add_option("--channel", backup.channel, "one camera of two-channel recordings")
        ->check(CLI::IsMember({"left", "right"}));
    backupCommand->callback([&exitCode, &common] {
        backup.password = common.password;
        if (!backup.all && backup.groups.empty()) throw CLI::RequiredError("--group or --all");
        exitCode = Backup(backup);
    });

    auto* kmlCommand = app.add_subcommand("kml", "export the groups' routes, or the GPS log, as KML");
    kmlCommand->add_option("CARD", kml.card, "block device or card image")->required();
    auto* kmlGroup =
        kmlCommand->add_option("--group", kml.groups, "1-based row of the group list (repeatable)");
    auto* kmlAll = kmlCommand->add_flag("--all", kml.all, "every group");
    auto* kmlLog = kmlCommand->add_flag("--gps-log", kml.gpsLog, "the card's GPS log as Gps_Log.kml");
    kmlGroup->excludes(kmlAll)->excludes(kmlLog);
    kmlAll->excludes(kmlLog);
    kmlCommand->add_option("-o", kml.outputDir, "folder for the KML files")->required();
    kmlCommand->callback([&exitCode, &common] {
        kml.password = common.password;
        if (!kml.all && kml.groups.empty() && !kml.gpsLog)
            throw CLI::RequiredError("--group, --all or --gps-log");
        exitCode = Kml(kml);
    });

    auto* repairCommand = app.add_subcommand("repair", "rebuild the index of the groups' damaged recordings");
    AddGroupOptions(repairCommand, repair);
    repairCommand->callback([&exitCode, &common] {
        repair.password = common.password;
        if (!repair.all && repair.groups.empty()) throw CLI::RequiredError("--group or --all");
        exitCode = Repair(repair);
    });

    auto* deleteCommand = app.add_subcommand("delete", "delete the groups' recordings and clear their locks");
    AddGroupOptions(deleteCommand, remove);
    deleteCommand->add_flag("--yes", remove.yes, "confirm changing the card");
    deleteCommand->callback([&exitCode, &common] {
        remove.password = common.password;
        if (!remove.all && remove.groups.empty()) throw CLI::RequiredError("--group or --all");
        exitCode = ChangeLocksOrDelete(remove, AVI_EVENT_DELETE_BY_GROUP);
    });

    auto* unlockCommand = app.add_subcommand("unlock", "clear the groups' locks");
    AddGroupOptions(unlockCommand, unlock);
    unlockCommand->add_flag("--yes", unlock.yes, "confirm changing the card");
    unlockCommand->callback([&exitCode, &common] {
        unlock.password = common.password;
        if (!unlock.all && unlock.groups.empty()) throw CLI::RequiredError("--group or --all");
        exitCode = ChangeLocksOrDelete(unlock, AVI_EVENT_UNLOCK_BY_GROUP);
    });
}

}  // namespace qrn::cli
