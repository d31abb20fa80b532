// The outcome words.
#include "update/outcome.h"

const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::Verified: return "verified";
        case Outcome::VerifiedNotBack: return "verifiedNotBack";
        case Outcome::Matched: return "matched";
        case Outcome::Differs: return "differs";
        case Outcome::Refused: return "refused";
        case Outcome::Failed: return "failed";
        case Outcome::Stopped: return "stopped";
        case Outcome::NoController: return "noController";
        case Outcome::NoFile: return "noFile";
    }
    return "failed";
}
