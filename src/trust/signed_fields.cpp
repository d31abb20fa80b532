// Reading a trusted comment's fields and matching them with the file and the
// controller.
#include "trust/signed_fields.h"

#include <algorithm>

#include "support/ascii_case.h"

namespace {

constexpr std::string_view kFormatField = "brimlo";
constexpr std::string_view kFormatVersion = "1";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view FromFirstDigit(std::string_view text) {
    while (!text.empty() && !IsDigit(text.front())) text.remove_prefix(1);
    return text;
}

std::string_view WithoutLeadingZeros(std::string_view text) {
    while (!text.empty() && text.front() == '0') text.remove_prefix(1);
    return text;
}

// Stores one known field; false when it was given before.
bool Store(std::optional<std::string>& slot, std::string_view value) {
    if (slot) return false;
    slot = std::string(value);
    return true;
}

struct FieldSlots {
    std::optional<std::string> format;
    std::optional<std::string> model;
    std::optional<std::string> version;
    std::optional<std::string> file;

    std::optional<std::string>* Find(std::string_view name) {
        if (name == kFormatField) return &format;
        if (name == "model") return &model;
        if (name == "version") return &version;
        if (name == "file") return &file;
        return nullptr;
    }
};

bool ReadSlots(std::string_view comment, FieldSlots& slots, std::string& error) {
    size_t start = 0;
    while (start < comment.size()) {
        const size_t end = std::min(comment.find(' ', start), comment.size());
        const std::string_view field = comment.substr(start, end - start);
        start = end + 1;
        if (field.empty()) continue;
        const size_t equals = field.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view name = field.substr(0, equals);
        std::optional<std::string>* const slot = slots.Find(name);
        if (slot == nullptr) continue;
        if (!Store(*slot, field.substr(equals + 1))) {
            error = "the signed comment gives " + std::string(name) + "= twice";
            return false;
        }
    }
    return true;
}

bool Required(const std::optional<std::string>& slot, std::string_view name, std::string& error) {
    if (slot && !slot->empty()) return true;
    error = "the signed comment has no " + std::string(name) + "= field";
    return false;
}

}  // namespace

bool ReadSignedFields(std::string_view comment, SignedFields& fields, std::string& error) {
    FieldSlots slots;
    if (!ReadSlots(comment, slots, error)) return false;
    if (!slots.format) {
        error = "the signed comment is not a Brimlo one (no brimlo=1): it does not say which controller the file "
                "is for";
        return false;
    }
    if (*slots.format != kFormatVersion) {
        error = "the signed comment is of an unknown format (brimlo=" + *slots.format + ")";
        return false;
    }
    if (!Required(slots.model, "model", error) || !Required(slots.version, "version", error) ||
        !Required(slots.file, "file", error))
        return false;
    fields = SignedFields{*slots.model, *slots.version, *slots.file};
    return true;
}

int CompareVersionTexts(std::string_view a, std::string_view b) {
    a = FromFirstDigit(a);
    b = FromFirstDigit(b);
    size_t aDigits = 0;
    while (aDigits < a.size() && IsDigit(a[aDigits])) ++aDigits;
    size_t bDigits = 0;
    while (bDigits < b.size() && IsDigit(b[bDigits])) ++bDigits;
    const std::string_view aNumber = WithoutLeadingZeros(a.substr(0, aDigits));
    const std::string_view bNumber = WithoutLeadingZeros(b.substr(0, bDigits));
    // Of two numbers without leading zeros the longer is the greater; of two
    // as long, the text order is the number order.
    if (aNumber.size() != bNumber.size()) return aNumber.size() < bNumber.size() ? -1 : 1;
    if (const int numbers = aNumber.compare(bNumber); numbers != 0) return numbers < 0 ? -1 : 1;
    return CompareIgnoringAsciiCase(a.substr(aDigits), b.substr(bDigits));
}

bool CheckSignedFields(const SignedFields& fields, std::string_view fileName,
                       const std::optional<ControllerFacts>& controller, bool allowDowngrade, std::string& refusal) {
    if (CompareIgnoringAsciiCase(fields.file, fileName) != 0) {
        refusal = "the file was signed as " + fields.file + ", not as " + std::string(fileName) +
                  " (renamed after signing?)";
        return false;
    }
    if (!controller) return true;
    if (controller->model.empty()) {
        refusal = "the file is signed for model " + fields.model +
                  ", and the controller's product text names no model to match";
        return false;
    }
    if (CompareIgnoringAsciiCase(WithoutLeadingZeros(fields.model), WithoutLeadingZeros(controller->model)) != 0) {
        refusal = "the file is signed for model " + fields.model + ", not for this controller's model " +
                  controller->model;
        return false;
    }
    if (!controller->version.empty() && !allowDowngrade &&
        CompareVersionTexts(fields.version, controller->version) < 0) {
        refusal = "the file's signed version " + fields.version + " is older than the controller's " +
                  controller->version + " (allow it with --allow-downgrade)";
        return false;
    }
    return true;
}
