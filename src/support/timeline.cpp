// The timeline's one sink.
#include "support/timeline.h"

#include <atomic>

namespace {

// One process-wide sink pointer, swapped and read atomically, decides whether a mark calls out or
// does nothing.
std::atomic<TimelineSink> installedSink{nullptr};

}  // namespace

void SetTimelineSink(TimelineSink sink) { installedSink.store(sink); }

// The pointer is loaded once, so a sink removed after the test cannot become a null call.
void MarkTimeline(TimelineMark mark, uint32_t value) {
    if (const TimelineSink sink = installedSink.load(std::memory_order_acquire)) sink(mark, value);
}
