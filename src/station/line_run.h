// A line-mode run: every planned job (update/line_job.h) on a thread of its
// own, side by side, so that a slow, failing or unplugged controller never
// holds up the others. The caller watches the jobs while they run and takes
// their records, in plan order, once every one has ended.
#pragma once

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "update/line_job.h"

class LineRun {
public:
    // `settings` and the objects it points to must outlive the run.
    LineRun(std::vector<LinePlan> plans, const LineSettings& settings);
    // Waits for every job that runs.
    ~LineRun();
    LineRun(const LineRun&) = delete;
    LineRun& operator=(const LineRun&) = delete;

    // Starts one thread per plan. A thread that cannot be started leaves its
    // job Failed without touching the controller.
    void Start();

    // Whether every job has ended; waits up to `timeoutMs` for it.
    bool WaitForEnd(uint32_t timeoutMs);

    size_t Count() const { return plans_.size(); }
    const LinePlan& Plan(size_t index) const { return plans_[index]; }
    const LineJobWatch& Watch(size_t index) const { return *slots_[index]->watch; }

    // After WaitForEnd returned true: the records in plan order.
    std::vector<ControllerRecord> Records() const;

private:
    struct Slot {
        std::unique_ptr<LineJobWatch> watch = std::make_unique<LineJobWatch>();
        ControllerRecord record;
        std::thread thread;
    };

    const std::vector<LinePlan> plans_;
    const LineSettings& settings_;
    std::vector<std::unique_ptr<Slot>> slots_;
};
