// The internet update: the FTP client's result handler, the update check
// after a listing and the hand-over of the downloaded file to the
// preparation thread.
#include "shell/internet_update.h"
#include "support/utf8_path.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "shell/app_window.h"
#include "shell/device_link.h"
#include "shell/internet_signature.h"
#include "shell/run_trust.h"
#include "shell/shell_state.h"
#include "shell/status_log.h"
#include "shell/update_control.h"  // the status texts
#include "update/firmware_name.h"
#include "internet/ftp_settings.h"
#include "os/executable_path.h"

char ChosenRemoteFile[kFtpTextSize] = {};
uint32_t ChosenRemoteSize = 0;

namespace {

// Downloads go where Brimlo.ini lives: beside the executable on Windows, in
// the state folder on Linux.
std::string LocalFolder() {
    const std::string folder = PathToUtf8Text(Utf8ToPath(SettingsFilePath.Get()).parent_path());
    return folder.empty() ? os::ExecutableFolder() : folder;
}

// The file the last download of this process wrote; empty when none.
ShellPath DownloadedFirmwarePath;

// Where the results go: the update control's callback.
std::atomic<FirmwareSourceCallback> sourceCallback{nullptr};

void HandBack(SourceResult result) {
    if (const FirmwareSourceCallback callback = sourceCallback.load()) callback(result);
}

// The model and version of the controller as this process's own manager
// read them from the device: the shared block's texts may have been planted
// by anyone, and they would choose the firmware.
int32_t ReadDeviceModelAndVersion(char (&model)[kModelVersionBufferSize], char (&version)[kModelVersionBufferSize]) {
    if (DeviceManager.published == nullptr) return 0;
    const DeviceView device = DeviceManager.published->Snapshot();
    if (device.productId == 0) return 0;
    return GetDeviceModelAndVersion(device.deviceFlags, device.product, device.version, model, version);
}

// The controller the downloaded file is for, as the signature's fields are
// held against it: none when the manager shows no controller.
std::optional<ControllerFacts> DownloadTarget() {
    char model[kModelVersionBufferSize];
    char version[kModelVersionBufferSize];
    if (ReadDeviceModelAndVersion(model, version) != 1) return std::nullopt;
    return ControllerFacts{model, DeviceManager.published->Snapshot().version};
}

std::string FileNameOf(const std::string& path) {
    const size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

}  // namespace

bool JudgeDownloadedFile(const std::string& path, const std::string& bytes, std::string& line) {
    line.clear();
    SignatureFile signature;
    if (path.empty() || DownloadedFirmwarePath.Get() != path) return true;
    // Nothing kept for the downloaded file is judged as no signature.
    DownloadedSignature(path, signature);
    const FirmwareTrust trust = RunTrust();
    static const KeyRing kNoKeys;
    const SignatureVerdict verdict = JudgeDownloadedFirmware(bytes, FileNameOf(path), signature,
                                                             trust.ring ? *trust.ring : kNoKeys, trust.allowDowngrade,
                                                             DownloadTarget());
    // With no key known the judgement before the controller is touched
    // gives the one warning.
    if (verdict.standing == SignatureStanding::NoTrustedKey) return true;
    line = verdict.line;
    return verdict.Accepted();
}

void DiscardRefusedDownload(const std::string& path) {
    if (path.empty() || DownloadedFirmwarePath.Get() != path) return;
    DownloadedFirmwarePath.Clear();
    ForgetDownloadedSignature();
    std::error_code ignored;
    std::filesystem::remove(Utf8ToPath(path), ignored);
    std::filesystem::remove(Utf8ToPath(path + ".minisig"), ignored);
}

void SetFirmwareSourceCallback(FirmwareSourceCallback callback) { sourceCallback = callback; }

void StartInternetUpdate(FirmwareSourceCallback callback) {
    SetFirmwareSourceCallback(callback);
    FtpSettings settings;
    std::string error;
    if (!LoadFtpSettings(settings, error)) {
        AppendStatus((" " + error + "\r\n").c_str());
        ReportFailure(kStatusInternetFailed);
        return;
    }
    FtpClient().callback = OnFtpEvent;
    if (StartFtpListing(settings) != 1) ReportFailure(kStatusInternetFailed);
}

namespace {

// The status line of a result that ends the internet update unfinished;
// null for the results that move it on.
const char* FailureStatusOf(int32_t result) {
    switch (result) {
        case kFtpInternetFailed: return kStatusInternetFailed;
        case kFtpConnectFailed: return kStatusServerConnectFailed;
        case kFtpDirectoryFailed: return kStatusDirectoryFailed;
        case kFtpNoFiles: return kStatusNoServerFiles;
        case kFtpOpenFileFailed: return kStatusRemoteOpenFailed;
        case kFtpTransferFailed: return kStatusTransferFailed;
        case kFtpStopped: return kStatusInternetCancelled;
        default: return nullptr;
    }
}

}  // namespace

int OnFtpEvent(CFtpClient* client) {
    if (const char* failure = FailureStatusOf(client->result)) {
        ReportFailure(failure);
        return 0;
    }
    switch (client->result) {
        case kFtpConnected:
            OverallProgress = kProgressFtpOpen;
            break;
        case kFtpListed:
            OverallProgress = kProgressFtpListed;
            CheckInternetUpdate();
            break;
        case kFtpDownloaded:
            // The progress is set before the preparation thread starts: its
            // own steps (50, 60, or 0 on a refusal) must not be overwritten.
            OverallProgress = kProgressDownloaded;
            KeepDownloadedSignature(DownloadedFirmwarePath.Get(), client->signature, client->signatureBytes);
            HandBack(SourceResult::Downloaded);
            break;
        default:
            break;
    }
    return 0;
}

int32_t CheckInternetUpdate() {
    const std::string folder = LocalFolder();
    char model[kModelVersionBufferSize];
    char version[kModelVersionBufferSize];
    const int32_t found = ReadDeviceModelAndVersion(model, version);
    if (found == 0) {
        ReportFailure(kStatusNoTouchscreen);
        return 0;
    }
    if (found == -1) {
        AppWindow* window = MainWindow();
        if (window != nullptr && window->AskYesNo(kQuestionNoModel)) {
            HandBack(SourceResult::LocalFileWanted);
            return 1;
        }
        ReportFailure(kStatusInternetCancelled);
        return 0;
    }
    if (FindNewerFirmware(FtpClient().files, model, version, ChosenRemoteFile, ChosenRemoteSize) != 1) {
        ReportFailure(kStatusAlreadyLatest);
        return 0;
    }
    // The path is named before the download starts: its end hands it to the
    // preparation thread, which may come before StartFtpDownload returns.
    const std::string path = folder + os::PathSeparator() + ChosenRemoteFile;
    if (!ShellPath::Fits(path)) {
        ReportFailure(kStatusTransferFailed);
        return 0;
    }
    ForgetDownloadedSignature();
    SelectedFirmwarePath.Set(path);
    DownloadedFirmwarePath.Set(path);
    if (StartFtpDownload(folder.c_str(), ChosenRemoteFile, ChosenRemoteSize) != 1) {
        SelectedFirmwarePath.Clear();
        DownloadedFirmwarePath.Clear();
        ReportFailure(kStatusTransferFailed);
        return 0;
    }
    return 1;
}
