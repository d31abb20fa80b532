// The outcome words, for records and for people.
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
        case Outcome::Read: return "read";
        case Outcome::ReadNotBack: return "readNotBack";
        case Outcome::ReadLeftWaiting: return "readLeftWaiting";
    }
    return "failed";
}

const char* OutcomeWords(Outcome outcome) {
    switch (outcome) {
        case Outcome::VerifiedNotBack: return "verified, not back";
        case Outcome::NoController: return "no controller";
        case Outcome::NoFile: return "no file";
        case Outcome::ReadNotBack: return "read, not back";
        case Outcome::ReadLeftWaiting: return "read, left in download mode";
        default: return OutcomeName(outcome);
    }
}

bool OutcomeNamed(std::string_view name, Outcome& outcome) {
    for (uint8_t value = 0; value <= static_cast<uint8_t>(Outcome::ReadLeftWaiting); ++value) {
        if (name != OutcomeName(static_cast<Outcome>(value))) continue;
        outcome = static_cast<Outcome>(value);
        return true;
    }
    return false;
}

int OutcomeExitCode(Outcome outcome) {
    if (Succeeded(outcome) || FirmwareWasRead(outcome)) return 0;
    return outcome == Outcome::VerifiedNotBack ? 3 : 1;
}
