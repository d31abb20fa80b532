// The threads of a line-mode run.
#include "station/line_run.h"

#include <chrono>
#include <system_error>

#include "update/update_history.h"
#include "os/thread.h"
#include "update/waits.h"

LineRun::LineRun(std::vector<LinePlan> plans, const LineSettings& settings)
    : plans_(std::move(plans)), settings_(settings) {
    for (size_t i = 0; i < plans_.size(); ++i) slots_.push_back(std::make_unique<Slot>());
}

LineRun::~LineRun() {
    for (const auto& slot : slots_)
        if (slot->thread.joinable()) slot->thread.join();
}

void LineRun::Start() {
    for (size_t i = 0; i < plans_.size(); ++i) {
        Slot& slot = *slots_[i];
        const LinePlan& plan = plans_[i];
        try {
            slot.thread = std::thread([this, &slot, &plan] { slot.record = RunLineJob(plan, settings_, *slot.watch); });
        } catch (const std::system_error& error) {
            slot.record.time = HistoryTime(std::chrono::system_clock::now());
            slot.record.location = plan.controller.location;
            slot.record.serialNumber = plan.controller.serialNumber;
            slot.record.file = plan.firmwarePath;
            slot.record.outcome = Outcome::Failed;
            slot.record.message = std::string("cannot start a thread for it: ") + error.what();
            slot.watch->outcome = Outcome::Failed;
            slot.watch->stage = LineStage::Ended;
        }
    }
}

bool LineRun::WaitForEnd(uint32_t timeoutMs) {
    const uint32_t start = os::TickCountMs();
    for (;;) {
        bool ended = true;
        for (const auto& slot : slots_) ended = ended && slot->watch->stage.load() == LineStage::Ended;
        if (ended) {
            for (const auto& slot : slots_)
                if (slot->thread.joinable()) slot->thread.join();
            return true;
        }
        const uint32_t waited = os::TickCountMs() - start;
        if (waited >= timeoutMs) return false;
        os::SleepMs(timeoutMs - waited < kLineEndLookMs ? timeoutMs - waited : kLineEndLookMs);
    }
}

std::vector<ControllerRecord> LineRun::Records() const {
    std::vector<ControllerRecord> records;
    for (const auto& slot : slots_) records.push_back(slot->record);
    return records;
}
