// The engine's waiting steps on a clock of the test's own: how many looks a
// wait takes (a count of pauses, a time, both), that the first look is at
// once, that a stop ends a wait and the tries of an open, and what each step
// reports at its end.
#include "update/controller_steps.h"

#include <gtest/gtest.h>

#include <vector>

#include "fake_clock.h"

namespace {

struct LookCase {
    const char* name;
    LookWait wait;
    uint32_t seenAtLook;  // 0: never
    uint32_t stopAfterPauses;
    LookEnd end;
    uint32_t looks;
};

TEST(LookUntilTest, EndsAsTheWaitSays) {
    const LookCase cases[] = {
        {"seen at the first look, no pause", {.pauseMs = 10, .pauses = 501}, 1, 0, LookEnd::Seen, 1},
        {"the dialog's 501 pauses: 502 looks", {.pauseMs = 10, .pauses = 501}, 0, 0, LookEnd::TimedOut, 502},
        {"seen at the last look of the count", {.pauseMs = 10, .pauses = 501}, 502, 0, LookEnd::Seen, 502},
        {"by time: 2 s at 50 ms", {.pauseMs = 50, .forMs = 2000}, 0, 0, LookEnd::TimedOut, 41},
        {"the sooner bound ends it", {.pauseMs = 50, .pauses = 3, .forMs = 2000}, 0, 0, LookEnd::TimedOut, 4},
        {"a zero wait looks once", {.pauseMs = 50}, 0, 0, LookEnd::TimedOut, 1},
        {"a stop ends it", {.pauseMs = 50, .forMs = 90000}, 0, 3, LookEnd::Stopped, 3},
    };
    for (const LookCase& c : cases) {
        FakeClock clock;
        clock.stopAfterPauses = c.stopAfterPauses;
        uint32_t looks = 0;
        const LookEnd end = LookUntil([&] { return ++looks == c.seenAtLook; }, c.wait, clock);
        EXPECT_EQ(end, c.end) << c.name;
        EXPECT_EQ(looks, c.looks) << c.name;
    }
}

TEST(AwaitBootloaderTest, OneIsTheUpdatesSeveralEndTheWaitAtOnce) {
    struct Case {
        const char* name;
        std::vector<size_t> counts;  // per look; the last one repeats
        uint32_t stopAfterPauses;
        BootloaderSighting sighting;
        uint32_t pauses;
    } const cases[] = {
        {"shows after two looks", {0, 0, 1}, 0, BootloaderSighting::One, 2},
        {"two at the location", {0, 2}, 0, BootloaderSighting::Several, 1},
        {"never within 1 s", {0}, 0, BootloaderSighting::None, 20},
        {"stopped while waiting", {0}, 5, BootloaderSighting::Stopped, 5},
    };
    for (const Case& c : cases) {
        FakeClock clock;
        clock.stopAfterPauses = c.stopAfterPauses;
        size_t look = 0;
        const auto count = [&] { return c.counts[std::min(look++, c.counts.size() - 1)]; };
        EXPECT_EQ(AwaitBootloader(count, LookWait{.pauseMs = 50, .forMs = 1000}, clock), c.sighting) << c.name;
        EXPECT_EQ(clock.pauses, c.pauses) << c.name;
    }
}

TEST(OpenWithTriesTest, TriesAsOftenAsToldAndTellsEachFailure) {
    struct Case {
        const char* name;
        uint32_t opensAtTry;  // 0: never
        uint32_t stopAfterPauses;
        OpenEnd end;
        uint32_t tries;
        uint32_t waitedMs;
    } const cases[] = {
        {"opens at once", 1, 0, OpenEnd::Opened, 1, 0},
        {"opens at the third try", 3, 0, OpenEnd::Opened, 3, 1000},
        {"never: ten tries, nine pauses", 0, 0, OpenEnd::Failed, 10, 4500},
        {"a stop during a pause: one more try, then stopped", 0, 2, OpenEnd::Stopped, 3, 1000},
    };
    for (const Case& c : cases) {
        FakeClock clock;
        clock.stopAfterPauses = c.stopAfterPauses;
        uint32_t tries = 0, failures = 0;
        const OpenEnd end = OpenWithTries([&] { return ++tries == c.opensAtTry; }, {.attempts = 10, .pauseMs = 500},
                                          clock, [&] { ++failures; });
        EXPECT_EQ(end, c.end) << c.name;
        EXPECT_EQ(tries, c.tries) << c.name;
        EXPECT_EQ(failures, c.end == OpenEnd::Opened ? tries - 1 : tries) << c.name;
        EXPECT_EQ(clock.now - 1000, c.waitedMs) << c.name;
    }
}

TEST(AwaitTextTest, GivesTheFirstTextThatShowsOrTheEmptyOneAtTheEnd) {
    FakeClock clock;
    int reads = 0;
    EXPECT_EQ(AwaitText([&] { return ++reads < 4 ? std::string() : std::string("R124"); },
                        {.pauseMs = 50, .forMs = 3000}, clock),
              "R124");
    EXPECT_EQ(reads, 4);
    FakeClock later;
    EXPECT_EQ(AwaitText([] { return std::string(); }, {.pauseMs = 50, .forMs = 3000}, later), "");
    EXPECT_EQ(later.now - 1000, 3000u) << "the whole wait, no more";
}

TEST(SystemClockTest, AStopEndsAPauseAtOnce) {
    std::atomic<bool> stop{true};
    SystemClock clock(&stop);
    EXPECT_FALSE(clock.Pause(60000));
    EXPECT_TRUE(clock.Stopped());
    stop = false;
    EXPECT_TRUE(clock.Pause(1));
}

}  // namespace
