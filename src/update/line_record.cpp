// The record of one controller's run.
#include "update/line_record.h"

const char* LineOutcomeName(LineOutcome outcome) {
    switch (outcome) {
        case LineOutcome::Verified: return "verified";
        case LineOutcome::VerifiedNotBack: return "verifiedNotBack";
        case LineOutcome::Matched: return "matched";
        case LineOutcome::Differs: return "differs";
        case LineOutcome::Failed: return "failed";
        case LineOutcome::Stopped: return "stopped";
    }
    return "failed";
}
