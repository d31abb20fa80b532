// The status log: the text the user reads about an update. Every message
// begins with one blank and ends with CR LF (" Updating...\r\n"); the log
// adds no separator of its own and only grows until it is cleared.
//
// One lock serialises the changes: the text is changed and copied under it,
// and the copy is shown through MainWindow() after the lock is released, so
// that no thread waits for the window while it holds the lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "support/oc_vect.h"

class StatusLog {
public:
    StatusLog() = default;
    StatusLog(const StatusLog&) = delete;
    StatusLog& operator=(const StatusLog&) = delete;

    // Appends the message (null appends nothing) and shows the log.
    void Append(const char* message);

    // Empties the log and shows it.
    void Clear();

    // A copy of the whole text.
    std::string Text();

private:
    // Shows a copy taken under the lock.
    static void Show(const std::string& text, uint64_t revision);

    std::mutex lock;
    OCVect<char> buffer;    // the text and its NUL; count includes the NUL
    uint64_t revision = 0;  // raised by every change
};

// The process's status log.
StatusLog& TheStatusLog();

void AppendStatus(const char* message);
void ClearStatus();

// Appends the message, enables "Update Start" and sets OverallProgress to 0:
// every failure that hands the update back to the user. Records the update's
// end as Refused, with `detail` (or the message itself) saying why.
void ReportFailure(const char* message, std::string detail = {});
