// The status log, its lock and the failure report.
#include "shell/status_log.h"

#include <cstring>

#include "shell/app_window.h"
#include "shell/shell_state.h"
#include "update/update_outcome.h"

void StatusLog::Append(const char* message) {
    if (message == nullptr) return;
    const uint32_t n = static_cast<uint32_t>(std::strlen(message));
    std::string copy;
    uint64_t shown;
    {
        std::lock_guard guard(lock);
        // The NUL exists from the first Clear on; before it the text starts at 0.
        const uint32_t length = buffer.count == 0 ? 0 : buffer.count - 1;
        if (buffer.Reserve(length + n + 1) == nullptr) return;
        std::memcpy(buffer.data + length, message, n);
        buffer.data[length + n] = '\0';
        buffer.count = length + n + 1;
        copy.assign(buffer.data, length + n);
        shown = ++revision;
    }
    Show(copy, shown);
}

void StatusLog::Clear() {
    uint64_t shown;
    {
        std::lock_guard guard(lock);
        buffer.count = 0;
        if (buffer.Reserve(1) == nullptr) return;
        buffer.data[0] = '\0';
        buffer.count = 1;
        shown = ++revision;
    }
    Show(std::string(), shown);
}

std::string StatusLog::Text() {
    std::lock_guard guard(lock);
    return buffer.count == 0 ? std::string() : std::string(buffer.data, buffer.count - 1);
}

void StatusLog::Show(const std::string& text, uint64_t shownRevision) {
    if (AppWindow* window = MainWindow()) window->ShowStatusLog(text.c_str(), shownRevision);
}

StatusLog& TheStatusLog() {
    static StatusLog log;
    return log;
}

void AppendStatus(const char* message) { TheStatusLog().Append(message); }

void ClearStatus() { TheStatusLog().Clear(); }

void ReportFailure(const char* message, std::string detail) {
    AppendStatus(message);
    if (AppWindow* window = MainWindow()) window->EnableControl(kUpdateStartButton, true);
    OverallProgress = kProgressIdle;
    if (detail.empty() && message != nullptr) {
        // The message without its leading blank and its line break.
        detail = message;
        while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
        if (!detail.empty() && detail.front() == ' ') detail.erase(0, 1);
    }
    RecordUpdateResult(Outcome::Refused, std::move(detail));
}
