// The progress model: OverallProgress is a percentage set in fixed steps by
// the update flows. Each store is also told to the main window (if any), so
// that a front end can show every step in order.
#pragma once

#include <atomic>
#include <cstdint>

enum ProgressStep : int32_t {
    kProgressIdle = 0,              // idle; any failure handed back to the user
    kProgressStarted = 5,           // an update starts without a selected file
    kProgressFtpOpen = 10,          // the FTP connection is open
    kProgressFtpListed = 20,        // the FTP file list has been read
    kProgressDownloaded = 35,       // the firmware file has been downloaded
    kProgressAskingForFile = 40,    // the open-file dialog is shown
    kProgressFileChosen = 45,       // a file has been chosen
    kProgressFileChecked = 50,      // the firmware file passed validation
    kProgressDownloadMode = 60,     // download mode requested, or already entered
    kProgressBootloader = 70,       // the bootloader conversation starts
    kProgressProgramming = 80,
    kProgressVerifying = 90,
    kProgressSucceeded = 100,
};

class ProgressValue {
public:
    // Stores the value and shows it through MainWindow()->ShowProgress.
    ProgressValue& operator=(int32_t percent);
    operator int32_t() const { return value.load(); }

private:
    std::atomic<int32_t> value{0};
};

