// The shared keys of the JSON outputs.
#include "json_keys.h"

#include "support/latin1_text.h"

nlohmann::json WithSchema(nlohmann::json object) {
    object["schema"] = kJsonSchema;
    return object;
}

nlohmann::json JsonTextOrNull(const std::string& text) {
    return text.empty() ? nlohmann::json() : nlohmann::json(Latin1ToUtf8(text));
}

void AddControllerKeys(nlohmann::json& object, const ControllerKeys& controller) {
    object["location"] = JsonTextOrNull(controller.location);
    object["serial"] = JsonTextOrNull(controller.serial);
    object["model"] = JsonTextOrNull(controller.model);
    object["path"] = JsonTextOrNull(controller.path);
    object["version"] = JsonTextOrNull(controller.version);
}

void AddResultKeys(nlohmann::json& object, Outcome outcome) {
    object["outcome"] = OutcomeName(outcome);
    object["exitCode"] = OutcomeExitCode(outcome);
}
