// The fields of a Brimlo signature's trusted comment, which bind a firmware
// file to the controllers it is for:
//     brimlo=1 model=15 version=R124 file=NAME.tfw
// Fields are separated by single or repeated blanks, each is NAME=VALUE, and
// their order is free. brimlo=1 must be present; model, version and file
// must each appear once with a value. Fields of other names are passed over,
// so that later makers' tools may add some; a field given twice is refused,
// since the two values could be read differently.
//
// The fields are only as good as the signature over them: read them from a
// comment whose global signature was verified.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct SignedFields {
    std::string model;    // the product text's model number, e.g. "15"
    std::string version;  // the controller's version text after the update, e.g. "R124"
    std::string file;     // the firmware file's own name, e.g. "ABC_15_X_R124.tfw"
};

// Reads the fields of `comment`. False with `error` saying which field is
// missing, repeated or of an unknown format.
bool ReadSignedFields(std::string_view comment, SignedFields& fields, std::string& error);

// What the update knows of the controller it is about to write.
struct ControllerFacts {
    // The model number as the firmware name rule reads it from the product
    // text (GetDeviceModelAndVersion's model: the last word, leading zeros
    // dropped); empty when the product text names none.
    std::string model;
    // The controller's version text as it reports it now ("R105"); empty
    // when unknown.
    std::string version;
};

// Orders two version texts: each from its first digit on (so "R124" is read
// as "124"), the leading runs of digits as numbers, then what follows as
// text ignoring ASCII letter case. Below 0, 0 or above 0 as `a` is older
// than, equal to or newer than `b`.
int CompareVersionTexts(std::string_view a, std::string_view b);

// Checks signed fields against the file's own name (without its folder;
// ASCII letter case ignored, as Windows names are) and, when given, against
// the controller: the same model (leading zeros and ASCII letter case
// ignored) and a version not older than the current one unless
// `allowDowngrade`. A controller whose version is unknown is not checked for
// a downgrade; one whose model is unknown is refused, since a signed model
// cannot be matched. False with `refusal` saying what does not match.
bool CheckSignedFields(const SignedFields& fields, std::string_view fileName,
                       const std::optional<ControllerFacts>& controller, bool allowDowngrade, std::string& refusal);
