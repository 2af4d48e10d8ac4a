// The card jobs from a shell: the card is opened through the facade's source session as the
// desktop application opens it, the chosen groups become job records as its group list makes
// them, and the job runs through the facade, with a progress bar on a terminal that follows the
// job's own progress notifications.
#include "cli/JobCommands.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <optional>

#include "base/Notification.h"
#include "base/QueueNotifySink.h"
#include "base/StringTable.h"
#include "base/TextIds.h"
#include "catalogue/Timeline.h"
#include "cli/ExitCode.h"
#include "cli/ProgressBar.h"
#include "cli/SignalStop.h"
#include "cli/SourceArgument.h"
#include "cli/TextOutput.h"
#include "control/YQCtrl.h"
#include "jobs/CSourceBoxCtx.h"
#include "jobs/JobRecordBuilder.h"

namespace qrn::cli {
namespace {

// Options of one job command. Each command has its own static instance, and the callback copies
// the password in from the common options just before the job runs.
struct JobOptions {
    std::string card;
    std::string password;
    // Values are checked against the group count only in ChosenRows, after the card is open,
    // because the count is known only then.
    std::vector<int> groups;  // 1-based rows of the group list
    bool all = false;
    std::string outputDir;
    std::string channel;
    bool gpsLog = false;
    bool yes = false;
};

// A notification only qrn posts to its own queue: a stop signal arrived (value: the signal).
constexpr uint32_t kStopSignalNotification = 0xFFFF0001u;
// A Take that times out just makes the loop wait again, so this length decides only how often the
// loop turns.
constexpr auto kNotificationWait = std::chrono::hours(24);

// 0-based group rows from --group and --all; false (with the message) when one is out of range.
bool ChosenRows(const JobOptions& options, const Timeline& timeline, std::vector<int32_t>* rows) {
    // With --all every row from 0 to count - 1 is taken in order; a card with no groups gives an
    // empty list and still succeeds.
    const int count = static_cast<int>(timeline.Groups().size());
    if (options.all) {
        rows->resize(static_cast<std::size_t>(count));
        std::iota(rows->begin(), rows->end(), 0);
        return true;
    }
    // Each --group N becomes row N - 1, in the order given, duplicates kept: with 3 groups,
    // --group 3 gives row 2 and --group 4 fails.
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
    // "out" becomes "out/" so file names can be appended directly; "out/" and an empty string are
    // left as they are.
    return dir.empty() || dir.back() == '/' ? dir : dir + "/";
}

// The files the job wrote, one a line, and on standard error those it left unfinished under
// their ".partial" names.
void PrintJobFiles(const YQCtrl& control) {
    // Written files go to stdout, one a line, so a script can read the list apart from the
    // messages on stderr.
    for (const std::string& file : control.JobContext().WrittenFiles()) std::printf("%s\n", file.c_str());
    for (const std::string& file : control.JobContext().PartialFiles())
        std::fprintf(stderr, "qrn: left unfinished: %s\n", file.c_str());
}

// The card opened through the facade's source session, its notifications queued for the command.
struct OpenedCard {
    QueueNotifySink notifications;
    YQCtrl control;

    // The facade posts its notifications to this queue for as long as the object lives.
    OpenedCard() { control.SetWindows(&notifications); }
    // Runs before either member is destroyed, so the job is stopped and the sink detached while
    // the queue still exists; the members then go in reverse order, control first.
    ~OpenedCard() {
        control.StopJob();
        control.SetWindows(nullptr);
    }
    const Timeline& GetTimeline() const { return control.GetTimeline(); }
};

// OpenCardArgument's own exit code is passed through; a session that comes back without being
// opened is reported here as missing video data.
int OpenCard(const JobOptions& options, OpenedCard& opened) {
    SourceOpenResult result;
    if (const int code = OpenCardArgument(opened.control, options.card, options.password, &result);
        code != kExitOk)
        return code;
    if (!result.Opened()) {
        std::fprintf(stderr, "%s\n", std::string(StringTable::Text(kTextNoVideoData)).c_str());
        return kExitFailed;
    }
    return kExitOk;
}

// Starts the job through the facade and follows its notifications to its end: the progress bar
// grows by the job's progress step, a stop signal stops the job as STOP does.
int RunJob(OpenedCard& opened, JobEvent event, std::vector<JobGroup> records, SplitMode splitMode,
           const char* label) {
    YQCtrl& control = opened.control;
    // Taken before the records are moved into the facade. Each progress notification adds 100 ×
    // step percent: with a step of 0.02 the bar moves 2% a notification and stops at 100.
    const double step = JobProgressStep(control.GetTimeline(), event, records);
    QueueNotifySink& notifications = opened.notifications;
    // The handler only posts a notification; the job is stopped on this thread when the loop takes
    // that notification.
    SignalStop signals([&notifications](int signal) {
        Notification notification;
        notification.number = kStopSignalNotification;
        notification.value = signal;
        notifications.Post(std::move(notification));
    });
    // A nonzero start result gives kExitFailed; the start failure the job context records decides
    // between the busy message and the generic one.
    if (control.BackupFATByGroup(event, std::move(records), splitMode) != 0) {
        if (control.JobContext().LastStartFailure() == CSourceBoxCtx::StartFailure::kCardBusy)
            std::fprintf(stderr, "qrn: %s\n", Text(kTextCardBusy).c_str());
        else
            std::fprintf(stderr, "qrn: the job could not start: the card cannot be read as it was listed\n");
        return kExitFailed;
    }
    ProgressBar bar(label);
    double progress = 0;
    bool failed = false;
    bool messaged = false;
    for (;;) {
        const std::optional<Notification> notification = notifications.Take(kNotificationWait);
        // Only a stop signal, an error or a done notification ends the loop; a timeout and any
        // other notification number keep it waiting.
        if (!notification) continue;
        if (notification->number == kStopSignalNotification) {
            control.StopJob();
            std::fprintf(stderr, "qrn: stopped by signal %d\n", static_cast<int>(notification->value));
            // Follows the shell convention of 128 plus the signal number, e.g. 130 for SIGINT;
            // this path returns before JobEnded is reached.
            return 128 + static_cast<int>(notification->value);
        }
        if (notification->number == UM_JOB_PROGRESS) {
            progress += 100 * step;
            bar.Update(static_cast<int>(std::min(progress, 100.0)));
        } else if (notification->number == UM_JOB_MESSAGE) {
            messaged = true;
            // The value is a text id; an id missing from the string table still counts as a
            // message but prints nothing.
            const auto textId = static_cast<int32_t>(notification->value);
            if (StringTable::Has(textId))
                std::fprintf(stderr, "%s\n", std::string(StringTable::Text(textId)).c_str());
        } else if (notification->number == UM_JOB_ERROR || notification->number == UM_JOB_DONE) {
            failed = notification->number == UM_JOB_ERROR;
            break;
        }
    }
    control.JobEnded();
    // Any job message fails the command even when the job ends with done; the generic "failed"
    // line appears only when no message was shown.
    if (failed || messaged) {
        if (!messaged) std::fprintf(stderr, "qrn: %s failed\n", label);
        return kExitFailed;
    }
    return kExitOk;
}

int Backup(const JobOptions& options) {
    OpenedCard opened;
    if (const int result = OpenCard(options, opened); result != kExitOk) return result;
    std::vector<int32_t> rows;
    if (!ChosenRows(options, opened.GetTimeline(), &rows)) return kExitUsage;
    const std::string folder = FolderOf(options.outputDir);
    // Damaged groups are not backed up, as the group list unticks them.
    std::vector<int32_t> kept;
    for (const int32_t row : rows)
        if (opened.GetTimeline().Groups()[static_cast<std::size_t>(row)].image != Timeline::kImageDamaged)
            kept.push_back(row);
    // When every chosen group is damaged, the job is not started.
    if (kept.empty()) {
        std::fprintf(stderr, "qrn: the chosen groups hold only damaged recordings; repair them first\n");
        return kExitFailed;
    }
    std::vector<JobGroup> records = RecordsFromGroupRows(opened.GetTimeline(), kept, folder);
    // "left" or "right" picks one camera of two-channel recordings; no --channel keeps both. The
    // option's check admits no other value.
    const SplitMode split = options.channel == "left"    ? SplitMode::kLeftChannel
                            : options.channel == "right" ? SplitMode::kRightChannel
                                                         : SplitMode::kBothChannels;
    const int result = RunJob(opened, JobEvent::kBackupByGroup, std::move(records), split, "Backup");
    PrintJobFiles(opened.control);
    return result;
}

int Kml(const JobOptions& options) {
    OpenedCard opened;
    if (const int result = OpenCard(options, opened); result != kExitOk) return result;
    const std::string folder = FolderOf(options.outputDir);
    // With --gps-log one record carries only the output folder, and the group options are excluded
    // by the parser, so no rows are chosen.
    if (options.gpsLog) {
        JobGroup record;
        record.outputPath = folder;
        const int result = RunJob(opened, JobEvent::kKmlByGpsLog, {record}, SplitMode::kBothChannels, "KML");
        PrintJobFiles(opened.control);
        // A job that succeeds without writing a file means the card had no GPS log; the exit code
        // stays kExitOk.
        if (result == kExitOk && opened.control.JobContext().WrittenFiles().empty())
            std::fprintf(stderr, "qrn: the card holds no GPS log\n");
        return result;
    }
    std::vector<int32_t> rows;
    if (!ChosenRows(options, opened.GetTimeline(), &rows)) return kExitUsage;
    std::vector<JobGroup> records = RecordsFromGroupRows(opened.GetTimeline(), rows, folder);
    const int result =
        RunJob(opened, JobEvent::kKmlByGroup, std::move(records), SplitMode::kBothChannels, "KML");
    PrintJobFiles(opened.control);
    return result;
}

int Repair(const JobOptions& options) {
    OpenedCard opened;
    if (const int result = OpenCard(options, opened); result != kExitOk) return result;
    std::vector<int32_t> rows;
    if (!ChosenRows(options, opened.GetTimeline(), &rows)) return kExitUsage;
    // Only damaged groups are repaired, as the group list keeps only those ticked.
    std::vector<int32_t> damaged;
    for (const int32_t row : rows)
        if (opened.GetTimeline().Groups()[static_cast<std::size_t>(row)].image == Timeline::kImageDamaged)
            damaged.push_back(row);
    // Nothing damaged is a success with a note on stdout, and no job is started.
    if (damaged.empty()) {
        std::printf("No damaged recording in the chosen groups.\n");
        return kExitOk;
    }
    // Repair records get no output folder.
    std::vector<JobGroup> records = RecordsFromGroupRows(opened.GetTimeline(), damaged, std::string());
    return RunJob(opened, JobEvent::kRepairByGroup, std::move(records), SplitMode::kBothChannels, "Repair");
}

int ChangeLocksOrDelete(const JobOptions& options, JobEvent event) {
    const bool deleting = event == JobEvent::kDeleteByGroup;
    // --yes is checked before the card is opened, so without it the card is never read or changed
    // and the exit code is 2.
    if (!options.yes) {
        std::fprintf(stderr, "%s\nqrn: %s\n", Text(deleting ? kTextSureToDelete : kTextSureToUnlock).c_str(),
                     Text(kTextNothingWritten).c_str());
        return kExitUsage;
    }
    OpenedCard opened;
    if (const int result = OpenCard(options, opened); result != kExitOk) return result;
    std::vector<int32_t> rows;
    if (!ChosenRows(options, opened.GetTimeline(), &rows)) return kExitUsage;
    // Every chosen row is used, damaged groups included.
    std::vector<JobGroup> records = RecordsFromGroupRows(opened.GetTimeline(), rows, std::string());
    return RunJob(opened, event, std::move(records), SplitMode::kBothChannels,
                  deleting ? "Delete" : "Unlock");
}

// --group and --all exclude each other; requiring one of the two is left to each command's
// callback.
void AddGroupOptions(CLI::App* command, JobOptions& options) {
    command->add_option("CARD", options.card, "block device or card image")->required();
    auto* group =
        command->add_option("--group", options.groups, "1-based row of the group list (repeatable)");
    auto* all = command->add_flag("--all", options.all, "every group");
    group->excludes(all);
}

}  // namespace

void AddJobCommands(CLI::App& app, CommonOptions& common, int& exitCode) {
    // Static so the bindings outlive this function; a separate instance per command keeps the
    // commands' options apart.
    static JobOptions backup, kml, repair, remove, unlock;

    auto* backupCommand = app.add_subcommand("backup", "back groups up to AVI files");
    AddGroupOptions(backupCommand, backup);
    backupCommand->add_option("-o", backup.outputDir, "folder for the AVI files")->required();
    backupCommand->add_option("--channel", backup.channel, "one camera of two-channel recordings")
        ->check(CLI::IsMember({"left", "right"}));
    backupCommand->callback([&exitCode, &common] {
        backup.password = common.password;
        // Neither --group nor --all is rejected here, after parsing, because the parser only makes
        // the two options exclude each other.
        if (!backup.all && backup.groups.empty()) throw CLI::RequiredError("--group or --all");
        exitCode = Backup(backup);
    });

    auto* kmlCommand = app.add_subcommand("kml", "export the groups' routes, or the GPS log, as KML");
    kmlCommand->add_option("CARD", kml.card, "block device or card image")->required();
    auto* kmlGroup =
        kmlCommand->add_option("--group", kml.groups, "1-based row of the group list (repeatable)");
    auto* kmlAll = kmlCommand->add_flag("--all", kml.all, "every group");
    auto* kmlLog = kmlCommand->add_flag("--gps-log", kml.gpsLog, "the card's GPS log as Gps_Log.kml");
    // The three sources exclude each other pairwise; kml binds them itself because AddGroupOptions
    // has no --gps-log.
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

    // delete and unlock share ChangeLocksOrDelete; only the event passed decides which change is
    // made and which question is printed.
    auto* deleteCommand = app.add_subcommand("delete", "delete the groups' recordings and clear their locks");
    AddGroupOptions(deleteCommand, remove);
    deleteCommand->add_flag("--yes", remove.yes, "confirm changing the card");
    deleteCommand->callback([&exitCode, &common] {
        remove.password = common.password;
        if (!remove.all && remove.groups.empty()) throw CLI::RequiredError("--group or --all");
        exitCode = ChangeLocksOrDelete(remove, JobEvent::kDeleteByGroup);
    });

    auto* unlockCommand = app.add_subcommand("unlock", "clear the groups' locks");
    AddGroupOptions(unlockCommand, unlock);
    unlockCommand->add_flag("--yes", unlock.yes, "confirm changing the card");
    unlockCommand->callback([&exitCode, &common] {
        unlock.password = common.password;
        if (!unlock.all && unlock.groups.empty()) throw CLI::RequiredError("--group or --all");
        exitCode = ChangeLocksOrDelete(unlock, JobEvent::kUnlockByGroup);
    });
}

}  // namespace qrn::cli
