// Once a controller was verified, every pending entry at its location goes,
// in every store; a store that cannot be changed is named and the others are
// changed all the same.
#include "update/pending_store.h"

#include <gtest/gtest.h>

#include <map>

namespace {

class MemoryStore : public PendingStore {
public:
    explicit MemoryStore(std::string name) : name_(std::move(name)) {}
    std::string Where() const override { return name_; }
    bool Read(std::vector<PendingEntry>& out, std::string&) override {
        out.clear();
        for (const auto& [location, entry] : entries) out.push_back(entry);
        return true;
    }
    bool Record(const PendingEntry& entry, std::string&) override {
        entries[entry.location] = entry;
        return true;
    }
    bool Remove(const std::string& location, std::string& reason) override {
        if (broken) {
            reason = name_ + ": cannot be written";
            return false;
        }
        entries.erase(location);
        return true;
    }

    std::map<std::string, PendingEntry> entries;
    bool broken = false;

private:
    std::string name_;
};

TEST(ForgetPendingAtTest, EveryStoreLosesItsEntryForTheVerifiedLocation) {
    MemoryStore line("BrimloLine.ini"), single("Brimlo.ini");
    std::string reason;
    line.Record({"sim-1", "/fw/a.tfw", "PANEL-1", "15"}, reason);
    line.Record({"sim-2", "/fw/a.tfw"}, reason);
    single.Record({"sim-1", "/fw/b.tfw"}, reason);
    EXPECT_TRUE(ForgetPendingAt("sim-1", {&line, &single}, reason)) << reason;
    EXPECT_EQ(line.entries.count("sim-1"), 0u);
    EXPECT_EQ(line.entries.count("sim-2"), 1u) << "another controller's entry stays";
    EXPECT_TRUE(single.entries.empty());
}

TEST(ForgetPendingAtTest, AStoreThatCannotBeChangedIsNamedAndTheOthersChangeAllTheSame) {
    MemoryStore line("BrimloLine.ini"), single("Brimlo.ini");
    std::string reason;
    line.Record({"sim-1", "/fw/a.tfw"}, reason);
    single.Record({"sim-1", "/fw/b.tfw"}, reason);
    line.broken = true;
    EXPECT_FALSE(ForgetPendingAt("sim-1", {&line, &single}, reason));
    EXPECT_EQ(reason, "BrimloLine.ini: cannot be written");
    EXPECT_TRUE(single.entries.empty());
}

TEST(PendingEntryFitsTest, NamesBothControllersWhenTheyDiffer) {
    std::string why;
    EXPECT_FALSE(PendingEntryFits({"sim-1", "/fw/a.tfw", "", "15"}, "PANEL-9", "99", why));
    EXPECT_EQ(why, "sim-1 shows PANEL-9 (model 99), but the update pending there (/fw/a.tfw) was started for a "
                   "controller of model 15: left alone");
}

}  // namespace
