// Private-profile files for Linux: a reader and writer of our own that reads
// and changes INI text the way the Windows private-profile functions do, and
// the state folder that holds the program's own files.
#include "os/private_profile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "os/last_error.h"
#include "os/whole_file.h"

namespace os {
namespace {

// A settings file is a few lines; anything far larger is not one of ours.
constexpr size_t kMaxProfileBytes = 1u << 20;

// Only spaces and tabs count as blank; text made of nothing else gives an empty view. The result
// points into the caller's characters and copies nothing.
std::string_view Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Folds the case of ASCII letters only, independent of the locale: "Key" equals "KEY", while bytes
// outside A-Z and a-z must match exactly.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y)) return false;
    }
    return true;
}

// One line of the file without its line break.
struct Line {
    std::string_view text;
    bool isSection = false;
    std::string_view name;   // section name, or key (empty for a line without '=')
    std::string_view value;  // trimmed, quotes still on
};

// The views in the result point into the text passed in, so that text must outlive the Line.
// Comment lines get no special case: "; a=b" becomes an entry named "; a", which matches no lookup
// for "a".
Line ParseLine(std::string_view text) {
    Line line;
    line.text = text;
    const std::string_view body = Trim(text);
    if (!body.empty() && body[0] == '[') {
        const size_t close = body.find(']');
        line.isSection = true;
        // For "[ab]" the bracket is at 3, so two characters are taken. Text after the bracket is
        // ignored, and without one the rest of the line is the name.
        line.name = Trim(body.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        return line;
    }
    // The first '=' splits the line, so "a=b=c" has the value "b=c".
    const size_t equals = body.find('=');
    if (equals == std::string_view::npos) return line;
    line.name = Trim(body.substr(0, equals));
    line.value = Trim(body.substr(equals + 1));
    return line;
}

// A final line break adds no empty line: "a\n\nb\n" gives "a", "" and "b", and empty text gives no
// lines.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool CreateFolders(const std::string& folder) {
    // Makes each parent before its child, since mkdir creates one level only. The search starts at
    // 1 to skip the root slash: "/a/b" tries "/a", then the whole path when no slash is left.
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            SetLastPlatformError("mkdir", errno);
            return false;
        }
        if (slash == std::string::npos) return true;
    }
}

}  // namespace

uint32_t ReadProfileString(const char* path, const char* section, const char* key, const char* defaultValue,
                           char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return 0;
    std::string_view result = defaultValue != nullptr ? defaultValue : "";
    // Declared outside the block below because the result may point into it until the copy at the
    // end.
    std::string text;
    if (path != nullptr && section != nullptr && key != nullptr &&
        ReadWholeFile(path, kMaxProfileBytes, text) == FileRead::Done) {
        bool inSection = false;
        for (std::string_view raw : SplitLines(text)) {
            const Line line = ParseLine(raw);
            if (line.isSection) {
                // A repeated section is searched too if the key was not found earlier; the first
                // matching key in file order wins.
                inSection = SameName(line.name, section);
            } else if (inSection && !line.name.empty() && SameName(line.name, key)) {
                result = line.value;
                if (result.size() >= 2 && (result[0] == '"' || result[0] == '\'') && result.back() == result[0])
                    result = result.substr(1, result.size() - 2);
                break;
            }
        }
    }
    // One byte is kept for the terminator: "hello" with a size of 4 is cut to "hel" and 3 is
    // returned.
    const size_t copied = std::min<size_t>(result.size(), size - 1);
    if (copied != 0) std::memcpy(buffer, result.data(), copied);
    buffer[copied] = '\0';
    return static_cast<uint32_t>(copied);
}

namespace {

// The lines of `old` with `entry` as the key's line: in place of the key's
// first line in the first section of that name, else after that section's
// last entry, else in a new section at the end.
std::vector<std::string> LinesWithEntry(const std::string& old, const char* section, const char* key,
                                        const std::string& entry) {
    std::vector<std::string> out;
    bool inSection = false, done = false;
    size_t insertAt = std::string::npos;  // after the last entry of the section
    for (std::string_view raw : SplitLines(old)) {
        const Line line = ParseLine(raw);
        if (line.isSection) {
            inSection = !done && SameName(line.name, section);
            if (inSection) insertAt = out.size() + 1;
        } else if (inSection && !done) {
            if (!line.name.empty() && SameName(line.name, key)) {
                out.push_back(entry);
                done = true;
                continue;
            }
            if (!Trim(raw).empty()) insertAt = out.size() + 1;
        }
        out.emplace_back(raw);
    }
    if (!done && insertAt != std::string::npos) {
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(insertAt), entry);
    } else if (!done) {
        out.push_back("[" + std::string(section) + "]");
        out.push_back(entry);
    }
    return out;
}

}  // namespace

bool WriteProfileString(const char* path, const char* section, const char* key, const char* value) {
    if (path == nullptr) return false;
    for (const char* text : {section, key, value}) {
        if (text == nullptr || std::strpbrk(text, "\r\n") != nullptr) return false;
    }
    std::string old;
    // A file that exists but cannot be read, or is too large to be ours, is
    // left alone.
    const FileRead read = ReadWholeFile(path, kMaxProfileBytes, old);
    if (read != FileRead::Done && read != FileRead::Missing) return false;
    const std::string breakText = old.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    const std::string entry = std::string(key) + "=" + value;
    std::string text;
    for (const std::string& line : LinesWithEntry(old, section, key, entry)) text += line + breakText;
    return WriteWholeFile(path, text, kReadableFile);
}

namespace {

// The folder that holds the state folder, and the state folder itself.
struct StatePlace {
    std::string parent;
    std::string folder;
};

// Where the state folder is for this user; false when there is none.
bool FindStatePlace(StatePlace& place) {
    // Never beside the program: an installed program lives under /usr.
    const char* xdg = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    if (xdg != nullptr && xdg[0] == '/') place.parent = xdg;
    else if (geteuid() == 0) place.parent = "/var/lib";
    else if (home != nullptr && home[0] == '/') place.parent = std::string(home) + "/.local/state";
    else return false;
    while (place.parent.size() > 1 && place.parent.back() == '/') place.parent.pop_back();
    place.folder = (place.parent == "/" ? "" : place.parent) + "/brimlo";
    return true;
}

// Why `folder` may not hold state that decides what is flashed, as ssh
// judges the folders of its keys: a link (it may lead anywhere), not a
// folder, owned by another user than the one running, or writable by group
// or others (who could put their own files there). Empty when it may.
std::string FolderProblem(const std::string& folder, bool rootOwnedAllowed) {
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0) return folder + ": " + std::strerror(errno);
    if (S_ISLNK(info.st_mode)) return folder + " is a link";
    if (!S_ISDIR(info.st_mode)) return folder + " is not a folder";
    const uid_t user = geteuid();
    if (info.st_uid != user && !(rootOwnedAllowed && info.st_uid == 0))
        return folder + " belongs to user " + std::to_string(info.st_uid) + ", not to the running user " +
               std::to_string(user);
    if ((info.st_mode & 022) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        return folder + " is writable by its group or others (mode " + mode + ")";
    }
    return {};
}

// Creates the state folder when it is missing and checks it and the folder
// above it. The folder above may belong to root (/var/lib, a system
// XDG_STATE_HOME) as well as to the running user.
std::string CheckedStateFolder(std::string& problem) {
    problem.clear();
    StatePlace place;
    if (!FindStatePlace(place)) {
        problem = "neither XDG_STATE_HOME nor HOME names an absolute folder";
        return {};
    }
    if (!CreateFolders(place.folder)) {
        problem = place.folder + ": cannot be created (" + DescribeLastPlatformError() + ")";
        return {};
    }
    for (const auto& [folder, rootAllowed] : {std::pair{place.parent, true}, std::pair{place.folder, false}}) {
        const std::string why = FolderProblem(folder, rootAllowed);
        if (!why.empty()) {
            problem = "refusing the state folder: " + why;
            return {};
        }
    }
    return place.folder;
}

}  // namespace

std::string StateFolder() {
    std::string problem;
    return CheckedStateFolder(problem);
}

std::string StateFolderProblem() {
    std::string problem;
    CheckedStateFolder(problem);
    return problem;
}

// Creates the state folder as a side effect, but not the file. Callers must check for an empty
// result, which means no folder could be chosen or made.
std::string SettingsFileLocation(const char* fileName) {
    const std::string folder = StateFolder();
    return folder.empty() ? std::string() : folder + "/" + fileName;
}

}  // namespace os
