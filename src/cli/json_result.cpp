// The result object of --json.
#include "json_result.h"

#include <cstdio>

#include "state_format.h"

nlohmann::json TextOrNull(const std::string& text) {
    return text.empty() ? nlohmann::json() : nlohmann::json(Latin1ToUtf8(text));
}

int PrintJsonResult(nlohmann::json fields, const std::string& outcome, int exitCode, const std::string& message) {
    fields["outcome"] = outcome;
    fields["exitCode"] = exitCode;
    fields["message"] = TextOrNull(message);
    std::printf("%s\n", JsonLine(fields).c_str());
    std::fflush(stdout);
    return exitCode;
}
