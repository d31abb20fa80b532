// The keys every JSON output of brimlo-cli shares, as docs/json.md describes
// them: "schema" in every object; a controller's "location", "serial",
// "model", "path" and "version" (null when not known); a result's "outcome"
// and "exitCode".
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "update/outcome.h"

struct ControllerKeys {
    std::string location;
    std::string serial;
    std::string model;
    std::string path;     // as brimlo-cli shows device paths
    std::string version;  // the firmware version it shows (after the run, where it ran)
};

// `object` with "schema" added.
nlohmann::json WithSchema(nlohmann::json object);
void AddControllerKeys(nlohmann::json& object, const ControllerKeys& controller);
void AddResultKeys(nlohmann::json& object, Outcome outcome);
// A text as JSON: null when empty, else the bytes read as Latin-1.
nlohmann::json JsonTextOrNull(const std::string& text);
