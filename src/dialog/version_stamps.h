// The program's title, revision and version. Each lives in a 66-byte record
// of the executable's constant data that scripts/stamp-version finds by its
// marker and rewrites after the build; the program only reads the records.
//
// A record: the 38-character marker (no NUL), then a 28-byte value field:
// the value, a NUL, underscores up to the tag, the tag and a final NUL.
#pragma once

#include <cstddef>
#include <string>

constexpr size_t kStampMarkerSize = 38;
constexpr size_t kStampFieldSize = 28;
constexpr size_t kStampRecordSize = kStampMarkerSize + kStampFieldSize;
constexpr const char kStampMarker[] = "{E4E5D69E-03AA-41b6-BD97-38661E682DCA}";
static_assert(sizeof kStampMarker == kStampMarkerSize + 1);

// The values as the records hold them: the text before the field's first
// NUL. A field without a NUL (a damaged stamp) gives the empty text.
std::string StampTitle();
std::string StampRevision();
std::string StampVersion();

// "Brimlo 2.61.0R06014": title, version, the letter R and the revision.
std::string VersionLine();
