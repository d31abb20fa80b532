// The whole update as `brimlo-cli update FILE --simulate --sim-config
// demo/brimlo-demo.ini` runs it (demo firmware, 1 ms frames, 300 ms
// re-enumeration), drawn as a timeline from the marks the flows leave
// (support/timeline.h): each step with its time from the start, each
// acknowledgement wait with its name and length, and what the update costs
// beyond the bootloader conversation, the two re-enumerations and those
// waits (goal: at most 20 ms natively, 40 ms under Wine).
//
// The update runs in this program through brimlo-cli's own command line, so
// the process's start and exit are not in it. The command puts its simulated
// controller on the bus once per process, so each update runs in a child
// process of this program; the parent runs them one after another and prints
// the timeline of the median one, then the figures of every run.
//
// How the time is shared out: an instant inside the bootload (from the
// download thread's start to the reset request) counts as bootload; else
// inside a re-enumeration (the configured time off the bus from the
// download-mode request and from the reset) as re-enumeration; else inside an
// acknowledgement wait as that wait; the rest is the remainder. Of the
// remainder, the time between a controller's return to the bus and the scan
// that saw it is told apart: the scanner looks every 100 ms.
//
// Set BRIMLO_OBJECT_TAG (objects of its own beside a running Brimlo) and, on
// Linux, XDG_STATE_HOME (a Brimlo.ini of its own); bench/run does. Under Wine
// give --demo as a relative path: the command line takes an argument that
// begins with '/' for an option, as Windows programs do.
//
//   bench_update_timeline [--runs N] [--demo DIR]
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "shell/device_link.h"
#include "shell/progress.h"
#include "command_line.h"
#include "commands.h"
#include "devman/command_channel.h"
#include "devman/shared_device_state.h"
#include "os/executable_path.h"
#include "os/process.h"
#include "sim/sim_config.h"
#include "support/timeline.h"

#ifndef BRIMLO_DEMO_DIR
#define BRIMLO_DEMO_DIR "demo"
#endif

namespace {

using Clock = std::chrono::steady_clock;

// The remainder's goal: the Windows build runs under Wine, whose calls into
// its server cost more.
double RemainderGoalMs() { return os::PathSeparator() == '\\' ? 40 : 20; }
constexpr uint32_t kChildTimeoutMs = 120000;

// ---- Recording, in the child -------------------------------------------

struct Event {
    Clock::time_point at;
    TimelineMark mark;
    uint32_t value;
    uint32_t thread;
    // For a StateChanged: the device this process's manager published as it
    // announced it (-1: the manager was not linked yet), and whether its
    // identity was read by then.
    int32_t productId;
    bool identity;
};

constexpr size_t kMaxEvents = 8192;
std::array<Event, kMaxEvents> events;
std::atomic<size_t> eventCount{0};
std::atomic<uint32_t> threadCount{0};

uint32_t ThreadNumber() {
    thread_local const uint32_t number = ++threadCount;
    return number;
}

void Record(TimelineMark mark, uint32_t value) {
    Event event{Clock::now(), mark, value, ThreadNumber(), 0, false};
    if (mark == TimelineMark::AcknowledgementWaitBegins && (value & 0xFFFFu) == kNotifyStateChanged) {
        if (DeviceManager.published == nullptr) {
            event.productId = -1;
        } else {
            const DeviceView view = DeviceManager.published->Snapshot();
            event.productId = view.productId;
            event.identity = !view.version.empty();
        }
    }
    const size_t index = eventCount.fetch_add(1);
    if (index < kMaxEvents) events[index] = event;
}

// ---- The timeline ------------------------------------------------------

struct Interval {
    double from;
    double to;
};

struct Wait {
    Interval span;
    uint32_t thread;
    uint16_t code;
    bool acknowledged;
    int32_t productId;
    bool identity;
    std::string name;
};

struct Row {
    double at;
    std::string text;
};

// One scan of the manager's scanner, with what it changed.
struct ScanSpan {
    Interval span;
    uint32_t added;
    uint32_t removed;
    uint32_t thread;
};

struct Timeline {
    double updateMs = 0;
    std::vector<ScanSpan> scans;
    Interval bootload{0, 0};
    std::vector<Interval> offBus;      // each re-enumeration
    std::vector<Interval> scanPauses;  // a return to the bus until the scan that saw it
    std::vector<Wait> waits;
    std::vector<Row> rows;
    bool complete = false;             // every step of a whole update was seen
};

const char* ProgressStep(uint32_t percent) {
    switch (percent) {
        case kProgressStarted: return "Update Start pressed";
        case kProgressAskingForFile: return "the file asked for";
        case kProgressFileChosen: return "file chosen";
        case kProgressFileChecked: return "file checked, Brimlo.ini written";
        case kProgressDownloadMode: return "download-mode request sent: the controller leaves the bus";
        case kProgressBootloader: return "query";
        case kProgressProgramming: return "erase";
        case kProgressVerifying: return "verification";
        case kProgressSucceeded: return "success recorded, Brimlo.ini deleted";
        default: return nullptr;
    }
}

const char* MarkStep(TimelineMark mark) {
    switch (mark) {
        case TimelineMark::DownloadThreadStarts: return "download thread started";
        case TimelineMark::BootloaderOpened: return "bootloader opened, file checked again";
        case TimelineMark::EraseEnds: return "erase done: programming";
        case TimelineMark::ResetSent: return "reset sent: the controller leaves the bus";
        case TimelineMark::ShutdownBegins: return "controller back and its version read: shut-down begins";
        case TimelineMark::MonitorStopped: return "monitor thread stopped";
        case TimelineMark::UpdateThreadsEnded: return "update threads ended";
        case TimelineMark::ShutdownEnds: return "device manager stopped and gone";
        case TimelineMark::TrustLoaded: return "trusted keys and machine policy loaded";
        case TimelineMark::FirmwareRead: return "named file read and checked";
        case TimelineMark::SimulationStarted: return "simulated controller on the bus";
        case TimelineMark::ControllersCounted: return "bus scanned for the several-controllers refusal";
        case TimelineMark::SessionStarted: return "session started: manager and monitor threads running";
        case TimelineMark::ListingPublished: return "  manager published its listing";
        case TimelineMark::PreparationStarts: return "preparation thread started";
        case TimelineMark::FirmwarePrepared: return "file in hand for the preparation";
        case TimelineMark::ServiceStopped: return "service thread stopped";
        case TimelineMark::ScannerStopped: return "scanner stopped";
        case TimelineMark::HistoryAdded: return "update history record added";
        default: return nullptr;
    }
}

std::string FormatMs(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", ms);
    return text;
}

// What a StateChanged announced, told by where in the update it came.
std::string StateChangedName(const Wait& wait, bool requested, bool reset) {
    if (wait.productId < 0) return reset ? "StateChanged: the manager stops" : "StateChanged: the new state block";
    if (wait.productId == 0) return requested ? "StateChanged: controller gone" : "StateChanged: no device";
    if (wait.productId == kBootloaderProductId)
        return wait.identity ? "StateChanged: bootloader's identity" : "StateChanged: bootloader seen";
    const char* when = reset ? "controller back" : "controller found";
    return std::string("StateChanged: ") + when + (wait.identity ? ", its identity" : "");
}

std::string MessageName(uint16_t code) {
    return code == kNotifyStateChanged ? std::string("a StateChanged") : "the reply to request " + std::to_string(code);
}

std::string WaitName(const Wait& wait, bool requested, bool reset) {
    switch (wait.code) {
        case kNotifyStateChanged: return StateChangedName(wait, requested, reset);
        case kRequestFindProductInterface: return "reply to request 4 (held under the device mutex)";
        default: return "reply to request " + std::to_string(wait.code);
    }
}

// The timeline of the recorded marks, walked in their order.
class TimelineBuilder {
public:
    TimelineBuilder(Clock::time_point start, uint32_t reenumerateMs) : start_(start), offBusMs_(reenumerateMs) {
        timeline_.rows.push_back({0, "start: brimlo-cli update FILE --simulate"});
    }

    void Take(const Event& event) {
        const double at = Ms(event.at);
        switch (event.mark) {
            case TimelineMark::AcknowledgementWaitBegins: openWaits_[event.thread] = event; break;
            case TimelineMark::AcknowledgementWaitEnds: EndWait(event, at); break;
            case TimelineMark::ScanBegins: openScans_[event.thread] = at; break;
            case TimelineMark::ScanEnds: EndScan(event, at); break;
            case TimelineMark::MonitorTookMessage:
                timeline_.rows.push_back({at, "  monitor took " + MessageName(static_cast<uint16_t>(event.value))});
                break;
            case TimelineMark::Progress:
                if (const char* step = ProgressStep(event.value)) timeline_.rows.push_back({at, step});
                if (event.value == kProgressDownloadMode && !requested_) {
                    requested_ = true;
                    LeaveBus(at);
                }
                break;
            default:
                if (event.mark == TimelineMark::DownloadThreadStarts) timeline_.bootload.from = at;
                if (event.mark == TimelineMark::ResetSent && !reset_) {
                    reset_ = true;
                    timeline_.bootload.to = at;
                    LeaveBus(at);
                }
                if (const char* step = MarkStep(event.mark)) timeline_.rows.push_back({at, step});
                break;
        }
    }

    Timeline Finish(Clock::time_point end) {
        timeline_.updateMs = Ms(end);
        for (const Wait& wait : timeline_.waits) {
            timeline_.rows.push_back({wait.span.from, "  wait " + FormatMs(wait.span.to - wait.span.from) +
                                                          " ms: " + wait.name +
                                                          (wait.acknowledged ? ", acknowledged"
                                                                             : ", ran out unacknowledged")});
        }
        for (const Interval& pause : timeline_.scanPauses)
            timeline_.rows.push_back({pause.from, "  back on the bus; the scanner sees it " +
                                                      FormatMs(pause.to - pause.from) + " ms later"});
        timeline_.rows.push_back({timeline_.updateMs, "end: the command returned"});
        timeline_.complete = requested_ && reset_ && timeline_.bootload.to > timeline_.bootload.from;
        return std::move(timeline_);
    }

private:
    double Ms(Clock::time_point at) const { return std::chrono::duration<double, std::milli>(at - start_).count(); }

    // The controller leaves the bus now and is back once its time off the
    // bus has passed.
    void LeaveBus(double at) {
        timeline_.offBus.push_back({at, at + offBusMs_});
        returnAt_ = at + offBusMs_;
    }

    void EndScan(const Event& event, double at) {
        auto begun = openScans_.find(event.thread);
        if (begun == openScans_.end()) return;
        timeline_.scans.push_back({{begun->second, at}, event.value & 0xFFFFu, event.value >> 16, event.thread});
        openScans_.erase(begun);
    }

    void EndWait(const Event& event, double at) {
        auto begun = openWaits_.find(event.thread);
        if (begun == openWaits_.end()) return;
        const Event first = begun->second;
        openWaits_.erase(begun);
        Wait wait{{Ms(first.at), at}, event.thread, static_cast<uint16_t>(first.value & 0xFFFFu),
                  (event.value & kAcknowledgedBit) != 0, first.productId, first.identity, {}};
        wait.name = WaitName(wait, requested_, reset_);
        // The scan that announces the controller in the mode it was coming
        // back in ends the scanner's pause since its return.
        const bool expected = reset_ ? wait.productId > 0 && wait.productId != kBootloaderProductId
                                     : requested_ && wait.productId == kBootloaderProductId;
        if (wait.code == kNotifyStateChanged && !wait.identity && expected && returnAt_ >= 0 &&
            returnAt_ < wait.span.from) {
            timeline_.scanPauses.push_back({returnAt_, wait.span.from});
            returnAt_ = -1;
        }
        timeline_.waits.push_back(std::move(wait));
    }

    const Clock::time_point start_;
    const double offBusMs_;
    Timeline timeline_;
    std::map<uint32_t, Event> openWaits_;  // by thread
    std::map<uint32_t, double> openScans_;  // by thread
    bool requested_ = false;                // the download-mode request went out
    bool reset_ = false;                    // the reset request went out
    double returnAt_ = -1;                  // when the controller is back on the bus; -1: not expected
};

Timeline Build(Clock::time_point start, Clock::time_point end, uint32_t reenumerateMs) {
    const size_t count = std::min(eventCount.load(), kMaxEvents);
    std::vector<Event> recorded(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(count));
    std::stable_sort(recorded.begin(), recorded.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
    TimelineBuilder builder(start, reenumerateMs);
    for (const Event& event : recorded) builder.Take(event);
    Timeline timeline = builder.Finish(end);
    std::stable_sort(timeline.rows.begin(), timeline.rows.end(),
                     [](const Row& a, const Row& b) { return a.at < b.at; });
    return timeline;
}

// The share-out of the whole update, each instant counted once, in the
// order of the file's opening paragraph.
struct Shares {
    double bootload = 0;
    double offBus = 0;
    double waits = 0;
    double scanPauses = 0;
    double remainder = 0;  // scan pauses included
    std::vector<Interval> remainderSpans;  // adjacent pieces joined
};

bool Inside(const std::vector<Interval>& spans, double at) {
    return std::any_of(spans.begin(), spans.end(), [&](const Interval& span) { return span.from <= at && at < span.to; });
}

Shares ShareOut(const Timeline& timeline) {
    std::vector<Interval> waits;
    for (const Wait& wait : timeline.waits) waits.push_back(wait.span);
    std::vector<double> cuts = {0, timeline.updateMs, timeline.bootload.from, timeline.bootload.to};
    const std::vector<Interval>* spanLists[] = {&timeline.offBus, &waits, &timeline.scanPauses};
    for (const std::vector<Interval>* spans : spanLists)
        for (const Interval& span : *spans) cuts.insert(cuts.end(), {span.from, span.to});
    std::sort(cuts.begin(), cuts.end());
    Shares shares;
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        const double from = std::max(cuts[i], 0.0);
        const double to = std::min(cuts[i + 1], timeline.updateMs);
        if (to <= from) continue;
        const double middle = (from + to) / 2;
        const double length = to - from;
        if (timeline.bootload.from <= middle && middle < timeline.bootload.to) {
            shares.bootload += length;
        } else if (Inside(timeline.offBus, middle)) {
            shares.offBus += length;
        } else if (Inside(waits, middle)) {
            shares.waits += length;
        } else {
            shares.remainder += length;
            if (Inside(timeline.scanPauses, middle)) shares.scanPauses += length;
            if (!shares.remainderSpans.empty() && shares.remainderSpans.back().to == from)
                shares.remainderSpans.back().to = to;
            else
                shares.remainderSpans.push_back({from, to});
        }
    }
    return shares;
}

// ---- The child: one update ---------------------------------------------

int RunOne(const std::string& demo, const std::string& resultPath) {
    const std::string config = demo + "/brimlo-demo.ini";
    const std::string firmware = demo + "/brimlo-demo.tfw";
    sim::SimConfig simulated;
    std::string error;
    if (!sim::LoadSimConfig(config, simulated, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // The command's own lines would only be in the way of the timeline.
    if (std::freopen(os::PathSeparator() == '\\' ? "NUL" : "/dev/null", "w", stdout) == nullptr) return 1;

    CommandSet commands;
    DefineAllCommands(commands);
    const CommandSet::Parsed parsed =
        commands.Parse({"update", firmware, "--simulate", "--sim-config", config, "-q"});
    if (parsed.exitCode >= 0) {
        std::fprintf(stderr, "%s", parsed.err.c_str());
        return 1;
    }
    SetTimelineSink(Record);
    const Clock::time_point start = Clock::now();
    const int exitCode = commands.RunChosen();
    const Clock::time_point end = Clock::now();
    SetTimelineSink(nullptr);

    Timeline timeline = Build(start, end, simulated.reenumerateMs);
    const Shares shares = ShareOut(timeline);
    // The remainder where it lies, a piece of a millisecond or more each.
    for (const Interval& span : shares.remainderSpans) {
        if (span.to - span.from < 1) continue;
        timeline.rows.push_back({span.from, "    remainder " + FormatMs(span.to - span.from) + " ms"});
    }
    // The scans that changed the table, and those that ran in the
    // remainder: a scan holds the device mutex throughout.
    for (const ScanSpan& scan : timeline.scans) {
        const bool inRemainder =
            std::any_of(shares.remainderSpans.begin(), shares.remainderSpans.end(), [&](const Interval& span) {
                return span.from < scan.span.to && scan.span.from < span.to;
            });
        if (scan.added == 0 && scan.removed == 0 && !inRemainder) continue;
        // Its own time: without the acknowledgement waits of the StateChanged
        // notices it sent.
        double waited = 0;
        for (const Wait& wait : timeline.waits)
            if (wait.thread == scan.thread && scan.span.from <= wait.span.from && wait.span.to <= scan.span.to)
                waited += wait.span.to - wait.span.from;
        timeline.rows.push_back({scan.span.from, "  scan " + FormatMs(scan.span.to - scan.span.from - waited) +
                                                     " ms beyond its waits, " + std::to_string(scan.added) +
                                                     " added, " + std::to_string(scan.removed) + " removed"});
    }
    std::stable_sort(timeline.rows.begin(), timeline.rows.end(),
                     [](const Row& a, const Row& b) { return a.at < b.at; });
    std::ofstream out(resultPath);
    out << "exit " << exitCode << "\n"
        << "complete " << (timeline.complete ? 1 : 0) << "\n"
        << "update " << timeline.updateMs << "\n"
        << "bootload " << shares.bootload << "\n"
        << "offbus " << shares.offBus << "\n"
        << "waits " << shares.waits << "\n"
        << "scan " << shares.scanPauses << "\n"
        << "remainder " << shares.remainder << "\n";
    double waitTotal = 0;
    for (const Wait& wait : timeline.waits) waitTotal += wait.span.to - wait.span.from;
    out << "waitcount " << timeline.waits.size() << "\n"
        << "waittotal " << waitTotal << "\n";
    for (const Row& row : timeline.rows) {
        char at[32];
        std::snprintf(at, sizeof at, "%8.1f", row.at);
        out << "row " << at << "  " << row.text << "\n";
    }
    return out ? 0 : 1;
}

// ---- The parent: several updates ---------------------------------------

struct RunResult {
    std::map<std::string, double> figures;
    std::vector<std::string> rows;
};

bool ReadResult(const std::string& path, RunResult& result) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("row ", 0) == 0) {
            result.rows.push_back(line.substr(4));
            continue;
        }
        std::istringstream fields(line);
        std::string name;
        double value = 0;
        if (fields >> name >> value) result.figures[name] = value;
    }
    return result.figures.count("remainder") != 0;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int RunAll(int runs, const std::string& demo) {
    const std::string self = os::ExecutablePath();
    const std::string folder = std::filesystem::temp_directory_path().string();
    const std::string stem = "brimlo-timeline-" + std::to_string(std::random_device{}());
    std::vector<RunResult> results;
    for (int run = 0; run < runs; ++run) {
        const std::string path = folder + os::PathSeparator() + stem + "-" + std::to_string(run) + ".txt";
        os::NativeHandle child = os::StartProcess(self, {"--one", path, "--demo", demo});
        int exitCode = -1;
        const bool ended = child != nullptr && os::WaitForProcess(child, kChildTimeoutMs, exitCode);
        if (child != nullptr && !ended) os::KillProcess(child);
        RunResult result;
        const bool read = ended && exitCode == 0 && ReadResult(path, result);
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        if (!read) {
            std::printf("update timeline: run %d left no result (exit code %d)\n", run + 1, exitCode);
            return 1;
        }
        if (result.figures["exit"] != 0 || result.figures["complete"] != 1) {
            std::printf("update timeline: run %d did not complete a whole update (brimlo-cli update's exit code %.0f)\n",
                        run + 1, result.figures["exit"]);
            return 1;
        }
        auto& f = result.figures;
        f["overhead"] = f["update"] - f["bootload"] - f["offbus"];
        f["beyond"] = f["remainder"] - f["scan"];
        results.push_back(std::move(result));
    }

    std::vector<double> remainders;
    for (const RunResult& result : results) remainders.push_back(result.figures.at("remainder"));
    const double median = Median(remainders);
    const RunResult& shown = *std::find_if(results.begin(), results.end(), [&](const RunResult& result) {
        return result.figures.at("remainder") == median;
    });
    std::printf("update timeline of the run with the median remainder (ms from the start):\n");
    for (const std::string& row : shown.rows) std::printf("%s\n", row.c_str());

    auto figure = [&](const char* name) {
        std::vector<double> values;
        for (const RunResult& result : results) values.push_back(result.figures.at(name));
        return Median(values);
    };
    std::printf("\nper run (ms): update = bootload + re-enumerations + acknowledgement waits beyond those + "
                "remainder (of it the scanner's pause before it saw a return)\n");
    for (const RunResult& result : results) {
        const auto& f = result.figures;
        std::printf("  %.0f = %.0f + %.0f + %.0f + %.1f (%.1f)\n", f.at("update"), f.at("bootload"), f.at("offbus"),
                    f.at("waits"), f.at("remainder"), f.at("scan"));
    }
    std::printf("medians of %d runs: update %.0f ms, bootload %.0f ms, re-enumerations %.0f ms, overhead %.0f ms\n"
                "  acknowledgement waits %.0f ms beyond the bootload and the re-enumerations (%.0f waits, %.0f ms in "
                "all)\n"
                "  remainder %.1f ms (goal: at most %.0f ms); without the scanner's pauses before it saw a return "
                "%.1f ms\n",
                runs, figure("update"), figure("bootload"), figure("offbus"), figure("overhead"), figure("waits"),
                figure("waitcount"), figure("waittotal"), median, RemainderGoalMs(), figure("beyond"));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    std::string demo = BRIMLO_DEMO_DIR;
    std::string one;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--demo")
            demo = argv[i + 1];
        else if (option == "--one")
            one = argv[i + 1];
    }
    if (!one.empty()) return RunOne(demo, one);
    return RunAll(runs, demo);
}
