// The plan of a line-mode run.
#include "station/line_plan.h"
#include "support/utf8_path.h"

#include <filesystem>

#include "station/line_selector.h"
#include "update/firmware_name.h"

namespace {

std::string FileName(const std::string& path) { return PathToUtf8Text(Utf8ToPath(path).filename()); }

// The pending file at the controller's location; empty when none.
std::string PendingAt(const std::map<std::string, std::string>& pending, const LineController& controller) {
    const auto found = pending.find(controller.location);
    return found == pending.end() ? std::string() : found->second;
}

LinePlan MakePlan(LineTask task, const LineController& controller, const std::string& firmwarePath,
                  const LineIdentityReader& read) {
    LinePlan plan;
    plan.task = task;
    plan.controller = controller;
    plan.firmwarePath = firmwarePath;
    if (!controller.InDownloadMode()) plan.identity = read(controller);
    return plan;
}

// "LOCATION (PRODUCT VERSION) is not a controller NAME is for".
std::string Misfit(const LinePlan& plan, const std::string& name) {
    const std::string& product = plan.identity.product;
    return plan.controller.location + " (" + (product.empty() ? "no product text" : product) + " " +
           plan.identity.version + ") is not a controller " + name + " is for";
}

// The fit rule for the one controller --device names, with the file of the
// command line: a name that names a model must fit the controller (as --all
// asks); a name that names none fits, since the user chose both. A
// controller in download mode shows no model, and --force lifts the rule.
bool FitsNamedController(const LineRequest& request, const LinePlan& plan, std::string& error) {
    const std::string name = FileName(request.firmwarePath);
    if (request.task != LineTask::Update || request.force || request.firmwarePath.empty() ||
        plan.controller.InDownloadMode() || !FirmwareNameNamesModel(name))
        return true;
    if (FirmwareNameSuits(name, plan.identity.product, plan.identity.version)) return true;
    error = "--device " + request.selector + ": " + Misfit(plan, name) + " (--force takes it all the same)";
    return false;
}

// The one controller the selector (or, without one, the bus) names.
bool ChooseOne(const LineRequest& request, const std::vector<LineController>& seen, const LineController*& chosen,
               std::string& error) {
    std::vector<size_t> matches;
    if (request.selector.empty()) {
        for (size_t i = 0; i < seen.size(); ++i) matches.push_back(i);
    } else {
        matches = MatchSelector(request.selector, seen);
    }
    if (matches.size() == 1) {
        chosen = &seen[matches.front()];
        return true;
    }
    const std::string what = request.selector.empty() ? std::string("the bus") : "--device " + request.selector;
    if (matches.empty())
        error = what + " names no controller; these are there:\n";
    else
        error = what + " names " + std::to_string(matches.size()) +
                " controllers; name one by location or serial number (or choose --all):\n";
    error += ListControllers(seen);
    return false;
}

bool Usable(const LineController& controller, std::string& why) {
    if (controller.InDownloadMode() || controller.InNormalMode()) return true;
    why = controller.location + " shows no command interface and no bootloader";
    return false;
}

void PlanAll(const LineRequest& request, const std::vector<LineController>& seen,
             const std::map<std::string, std::string>& pending, const LineIdentityReader& read,
             std::vector<LinePlan>& plans, std::vector<std::string>& notes) {
    const std::string name = FileName(request.firmwarePath);
    for (const LineController& controller : seen) {
        std::string why;
        if (!Usable(controller, why)) {
            notes.push_back(why);
            continue;
        }
        const std::string waiting = PendingAt(pending, controller);
        if (controller.InDownloadMode()) {
            if (request.task == LineTask::Update && !waiting.empty()) {
                notes.push_back(controller.location + " waits in download mode: it takes up its pending update with " +
                                waiting);
                plans.push_back(MakePlan(request.task, controller, waiting, read));
            } else if (request.force) {
                plans.push_back(MakePlan(request.task, controller, request.firmwarePath, read));
            } else {
                notes.push_back(controller.location +
                                " is in download mode with nothing pending: left alone (choose it with --device)");
            }
            continue;
        }
        LinePlan plan = MakePlan(request.task, controller, request.firmwarePath, read);
        if (!request.force && !FirmwareNameSuits(name, plan.identity.product, plan.identity.version)) {
            notes.push_back(Misfit(plan, name) + ": left alone (--force takes it too)");
            continue;
        }
        plans.push_back(std::move(plan));
    }
}

// update --all without a file: every pending location that shows a
// controller.
bool PlanPending(const std::vector<LineController>& seen, const std::map<std::string, std::string>& pending,
                 const LineIdentityReader& read, std::vector<LinePlan>& plans, std::vector<std::string>& notes,
                 std::string& error) {
    if (pending.empty()) {
        error = "nothing is pending; name a firmware file";
        return false;
    }
    for (const auto& [location, firmware] : pending) {
        const LineController* controller = ControllerAt(seen, location);
        std::string why;
        if (controller == nullptr) {
            notes.push_back(location + " has an update pending with " + firmware + ", but no controller is there");
        } else if (!Usable(*controller, why)) {
            notes.push_back(why);
        } else {
            plans.push_back(MakePlan(LineTask::Update, *controller, firmware, read));
        }
    }
    return true;
}

}  // namespace

bool PlanLineRun(const LineRequest& request, const std::vector<LineController>& seen,
                 const std::map<std::string, std::string>& pending, LineBus& bus, std::vector<LinePlan>& plans,
                 std::vector<std::string>& notes, std::string& error) {
    const LineIdentityReader read = [&bus](const LineController& controller) { return bus.ReadIdentity(controller); };
    return PlanLineRun(request, seen, pending, read, plans, notes, error);
}

bool PlanLineRun(const LineRequest& request, const std::vector<LineController>& seen,
                 const std::map<std::string, std::string>& pending, const LineIdentityReader& read,
                 std::vector<LinePlan>& plans, std::vector<std::string>& notes, std::string& error) {
    plans.clear();
    notes.clear();
    if (request.all) {
        if (request.firmwarePath.empty()) {
            if (!PlanPending(seen, pending, read, plans, notes, error)) return false;
        } else {
            PlanAll(request, seen, pending, read, plans, notes);
        }
        if (plans.empty() && error.empty()) error = "no controller to take";
        return !plans.empty();
    }
    const LineController* chosen = nullptr;
    if (!ChooseOne(request, seen, chosen, error)) return false;
    if (!Usable(*chosen, error)) return false;
    std::string firmware = request.firmwarePath;
    if (firmware.empty()) firmware = PendingAt(pending, *chosen);
    if (firmware.empty()) {
        error = "nothing is pending at " + chosen->location + "; name a firmware file";
        return false;
    }
    LinePlan plan = MakePlan(request.task, *chosen, firmware, read);
    if (!FitsNamedController(request, plan, error)) return false;
    plans.push_back(std::move(plan));
    return true;
}
