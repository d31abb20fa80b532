// A main window for the application core's tests: it keeps the controls'
// states and texts, the log as last shown, every progress value in order, and
// answers the open-file step from a queue of prepared answers and every
// Yes/No question with one prepared answer.
#pragma once

#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "shell/app_window.h"

class RecordingWindow final : public AppWindow {
public:
    void EnableControl(int32_t control, bool enable) override {
        std::lock_guard guard(lock);
        enabled[control] = enable;
    }
    bool IsControlEnabled(int32_t control) override {
        std::lock_guard guard(lock);
        return enabled[control];
    }
    void SetControlText(int32_t control, const char* text) override {
        std::lock_guard guard(lock);
        texts[control] = text;
    }
    void ShowStatusLog(const char* text, uint64_t revision) override {
        std::lock_guard guard(lock);
        if (revision < logRevision) return;
        logRevision = revision;
        log = text;
    }
    void ShowProgress(int32_t percent) override {
        std::lock_guard guard(lock);
        progress.push_back(percent);
    }
    bool AskForFirmwareFile(char* path, size_t capacity) override {
        std::lock_guard guard(lock);
        asked.push_back(path);
        if (answers.empty()) return false;
        const std::string answer = answers.front();
        answers.pop_front();
        if (answer.empty() || answer.size() >= capacity) return false;
        std::memcpy(path, answer.c_str(), answer.size() + 1);
        return true;
    }
    bool AskYesNo(const char* question) override {
        std::lock_guard guard(lock);
        questions.push_back(question);
        return yes;
    }

    // Copies under the lock.
    bool Enabled(int32_t control) { return IsControlEnabled(control); }
    std::string Text(int32_t control) {
        std::lock_guard guard(lock);
        return texts[control];
    }
    std::string Log() {
        std::lock_guard guard(lock);
        return log;
    }
    std::vector<int32_t> Progress() {
        std::lock_guard guard(lock);
        return progress;
    }
    std::vector<std::string> Asked() {
        std::lock_guard guard(lock);
        return asked;
    }
    std::vector<std::string> Questions() {
        std::lock_guard guard(lock);
        return questions;
    }
    // The answer to every Yes/No question.
    void AnswerYesNo(bool answer) {
        std::lock_guard guard(lock);
        yes = answer;
    }
    // An empty answer cancels the dialog.
    void Answer(const std::string& path) {
        std::lock_guard guard(lock);
        answers.push_back(path);
    }

private:
    std::mutex lock;
    std::map<int32_t, bool> enabled;
    std::map<int32_t, std::string> texts;
    std::string log;
    uint64_t logRevision = 0;
    std::vector<int32_t> progress;
    std::vector<std::string> asked;
    std::deque<std::string> answers;
    std::vector<std::string> questions;
    bool yes = false;
};

// Installs the window as the main window for a scope.
class MainWindowScope {
public:
    explicit MainWindowScope(AppWindow& window) { SetMainWindow(&window); }
    ~MainWindowScope() { SetMainWindow(nullptr); }
    MainWindowScope(const MainWindowScope&) = delete;
    MainWindowScope& operator=(const MainWindowScope&) = delete;
};
