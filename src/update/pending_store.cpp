// The rules over both pending stores.
#include "update/pending_store.h"

namespace {

// "PANEL-1 (model 15)", "a controller of model 15", "PANEL-1".
std::string Describe(const std::string& serial, const std::string& model) {
    if (serial.empty()) return model.empty() ? "a controller" : "a controller of model " + model;
    return model.empty() ? serial : serial + " (model " + model + ")";
}

bool Differ(const std::string& recorded, const std::string& shown) {
    return !recorded.empty() && !shown.empty() && recorded != shown;
}

}  // namespace

bool PendingEntryFits(const PendingEntry& entry, const std::string& serial, const std::string& model,
                      std::string& why) {
    if (!Differ(entry.serial, serial) && !Differ(entry.model, model)) return true;
    why = entry.location + " shows " + Describe(serial, model) + ", but the update pending there (" + entry.firmware +
          ") was started for " + Describe(entry.serial, entry.model) + ": left alone";
    return false;
}

bool ForgetPendingAt(const std::string& location, const std::vector<PendingStore*>& stores, std::string& reason) {
    bool all = true;
    for (PendingStore* store : stores) {
        std::string why;
        if (store == nullptr || store->Remove(location, why)) continue;
        reason += (reason.empty() ? "" : "; ") + why;
        all = false;
    }
    return all;
}
