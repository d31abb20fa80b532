// The three version stamp records and their reading.
#include "dialog/version_stamps.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "brimlo_version.h"

namespace {

using StampRecord = std::array<char, kStampRecordSize>;

// Marker, value, NUL, underscores, tag, NUL.
consteval StampRecord MakeStamp(std::string_view value, std::string_view tag) {
    StampRecord record{};
    for (size_t i = 0; i < kStampMarkerSize; ++i) record[i] = kStampMarker[i];
    char* field = record.data() + kStampMarkerSize;
    for (size_t i = 0; i < value.size(); ++i) field[i] = value[i];
    field[value.size()] = '\0';
    const size_t tagAt = kStampFieldSize - 1 - tag.size();
    for (size_t i = value.size() + 1; i < tagAt; ++i) field[i] = '_';
    for (size_t i = 0; i < tag.size(); ++i) field[tagAt + i] = tag[i];
    field[kStampFieldSize - 1] = '\0';
    if (value.size() + 1 > tagAt) throw "the value does not fit its stamp field";
    return record;
}

// Kept in the executable as written: the stamping step changes these bytes
// after the build, so the compiler must neither drop nor fold them.
[[gnu::used]] const StampRecord TitleStamp = MakeStamp(kBrimloTitle, "title");
[[gnu::used]] const StampRecord RevisionStamp = MakeStamp(kBrimloRevision, "rev");
[[gnu::used]] const StampRecord VersionStamp = MakeStamp(kBrimloVersion, "ver");

std::string ReadStamp(const StampRecord& record) {
    const char* field = record.data() + kStampMarkerSize;
    // Hide the known contents from the optimiser: the bytes are read as the
    // file holds them at run time.
    asm("" : "+r"(field));
    const size_t length = strnlen(field, kStampFieldSize);
    return length == kStampFieldSize ? std::string() : std::string(field, length);
}

}  // namespace

std::string StampTitle() { return ReadStamp(TitleStamp); }
std::string StampRevision() { return ReadStamp(RevisionStamp); }
std::string StampVersion() { return ReadStamp(VersionStamp); }

std::string VersionLine() {
    char line[3 * kStampFieldSize + 8];
    std::snprintf(line, sizeof line, "%s %s%c%s", StampTitle().c_str(), StampVersion().c_str(), 'R',
                  StampRevision().c_str());
    return line;
}
