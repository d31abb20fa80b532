// The FTP session over libcurl. One easy handle keeps the login and the
// control connection for every later task; each request on it is one
// blocking transfer, bounded by the connect, response and stall limits
// below. A download hands its data to the sink from libcurl's write
// callback, in blocks of at most ftp::kBlockSize, and learns that the server
// opened the file from its 1xx reply.
//
// libcurl names the folder in each URL rather than holding a current
// directory, so the session remembers the folder that List checked and puts
// it in front of the names it downloads.
#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internet/ftp_session.h"
#include "internet/remote_file_name.h"
#include "os/last_error.h"

namespace ftp {

struct Session::State {
    CURL* easy = nullptr;
    std::string serverUrl;  // "ftp://HOST:PORT/"
    std::string folder;     // URL-escaped, with a trailing '/', or empty
    // While a request runs: where a listing's names go, or where a
    // download's data goes; null drops the data.
    std::string* listing = nullptr;
    DownloadSink* sink = nullptr;
    int32_t sinkCode = DownloadSink::kGoOn;  // the sink's code that ended the download
    bool serverOpened = false;               // a 1xx reply came: the transfer was accepted
    char failure[CURL_ERROR_SIZE] = {};      // libcurl's words for the last failed request

    ~State() {
        if (easy != nullptr) curl_easy_cleanup(easy);
    }
};

namespace {

// Records a failure with libcurl's words for it: the request's own account
// ("Failed to connect to HOST port 21 after 0 ms: Couldn't connect to
// server") when it left one, else the words for its code.
void RecordCurlFailure(const char* call, long code, const char* account = nullptr) {
    const bool told = account != nullptr && account[0] != '\0';
    std::string words = told ? account : curl_easy_strerror(static_cast<CURLcode>(code));
    while (!words.empty() && (words.back() == '\n' || words.back() == '.')) words.pop_back();
    os::SetLastPlatformError(call, code, std::move(words));
}

size_t ReceiveData(char* data, size_t size, size_t count, void* user) {
    auto& state = *static_cast<Session::State*>(user);
    const size_t bytes = size * count;
    if (state.listing != nullptr) state.listing->append(data, bytes);
    if (state.sink == nullptr) return bytes;
    for (size_t at = 0; at < bytes; at += kBlockSize) {
        const auto block = static_cast<uint32_t>(std::min<size_t>(kBlockSize, bytes - at));
        state.sinkCode = state.sink->Received(data + at, block);
        // Taking less than was given ends the transfer.
        if (state.sinkCode != DownloadSink::kGoOn) return 0;
    }
    return bytes;
}

// Every server reply line passes here; a 1xx reply means the server accepted
// a transfer command and opened its data connection.
size_t ReceiveReply(char* data, size_t size, size_t count, void* user) {
    auto& state = *static_cast<Session::State*>(user);
    const size_t bytes = size * count;
    if (bytes == 0 || data[0] != '1' || state.serverOpened) return bytes;
    state.serverOpened = true;
    if (state.sink == nullptr) return bytes;
    state.sinkCode = state.sink->Opened();
    return state.sinkCode == DownloadSink::kGoOn ? bytes : 0;
}

std::string Escape(CURL* easy, std::string_view text) {
    char* escaped = curl_easy_escape(easy, text.data(), static_cast<int>(text.size()));
    if (escaped == nullptr) return {};
    std::string result(escaped);
    curl_free(escaped);
    return result;
}

// Runs one whole request for `path` (below the server's root) and returns
// its outcome. `listOnly` asks for the names in a folder, `noBody` for the
// file's size or a folder check only. A failure is recorded unless the
// download's sink ended it.
CURLcode Perform(Session::State& state, const std::string& path, bool noBody, bool listOnly) {
    const std::string url = state.serverUrl + path;
    curl_easy_setopt(state.easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(state.easy, CURLOPT_NOBODY, noBody ? 1L : 0L);
    curl_easy_setopt(state.easy, CURLOPT_DIRLISTONLY, listOnly ? 1L : 0L);
    state.failure[0] = '\0';
    const CURLcode code = curl_easy_perform(state.easy);
    if (code != CURLE_OK && state.sinkCode == DownloadSink::kGoOn)
        RecordCurlFailure("curl_easy_perform", code, state.failure);
    return code;
}

void SetCommonOptions(Session::State& state, const char* userName, const char* password) {
    CURL* easy = state.easy;
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(easy, CURLOPT_USERNAME, userName);
    curl_easy_setopt(easy, CURLOPT_PASSWORD, password);
    curl_easy_setopt(easy, CURLOPT_FTP_USE_EPSV, 1L);  // passive: EPSV, then PASV
    curl_easy_setopt(easy, CURLOPT_TRANSFERTEXT, 0L);   // binary transfers
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(kConnectTimeoutSeconds));
    curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(kResponseTimeoutSeconds));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(kResponseTimeoutSeconds));
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(kBlockSize));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, ReceiveData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &state);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, ReceiveReply);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &state);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, state.failure);
}

// The names of a name listing (one a line, CR LF or LF) that end in
// `extension`, in listing order.
std::vector<std::string_view> NamesWithExtension(const std::string& listing, const char* extension) {
    std::vector<std::string_view> names;
    size_t start = 0;
    while (start < listing.size()) {
        size_t end = listing.find('\n', start);
        if (end == std::string::npos) end = listing.size();
        std::string_view name(listing.data() + start, end - start);
        start = end + 1;
        if (!name.empty() && name.back() == '\r') name.remove_suffix(1);
        if (!name.empty() && HasExtension(name, extension)) names.push_back(name);
    }
    return names;
}

bool InitialiseCurl() {
    static std::once_flag once;
    static CURLcode initialised = CURLE_FAILED_INIT;
    std::call_once(once, [] { initialised = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (initialised != CURLE_OK) RecordCurlFailure("curl_global_init", initialised);
    return initialised == CURLE_OK;
}

}  // namespace

Session::Session() = default;
Session::~Session() = default;

int32_t Session::Connect(const char* /*agent*/, const char* server, uint16_t port, const char* userName,
                         const char* password) {
    Close();
    if (!InitialiseCurl()) return kFtpInternetFailed;
    auto state = std::make_unique<State>();
    state->easy = curl_easy_init();
    if (state->easy == nullptr) {
        RecordCurlFailure("curl_easy_init", 0, "libcurl could not make a handle");
        return kFtpConnectFailed;
    }
    state->serverUrl = std::string("ftp://") + server + ":" + std::to_string(port) + "/";
    SetCommonOptions(*state, userName, password);
    // Logging in and leaving the connection open is a request for the root
    // without a body.
    if (Perform(*state, "", true, false) != CURLE_OK) return kFtpConnectFailed;
    state_ = std::move(state);
    return kFtpConnected;
}

int32_t Session::List(const char* folder, const char* extension, std::vector<FoundFile>& files) {
    files.clear();
    if (state_ == nullptr) return kFtpDirectoryFailed;
    State& state = *state_;
    const std::string path = Escape(state.easy, folder) + "/";
    if (Perform(state, path, true, false) != CURLE_OK) return kFtpDirectoryFailed;
    state.folder = path;

    std::string names;
    state.listing = &names;
    const CURLcode listed = Perform(state, state.folder, false, true);
    state.listing = nullptr;
    if (listed != CURLE_OK) return kFtpNoFiles;

    for (const std::string_view name : NamesWithExtension(names, extension)) {
        // The size of a plain file; a folder has none and is left out.
        if (Perform(state, state.folder + Escape(state.easy, name), true, false) != CURLE_OK) continue;
        curl_off_t size = -1;
        curl_easy_getinfo(state.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
        if (size >= 0) files.push_back(FoundFile{std::string(name), static_cast<uint64_t>(size)});
    }
    return files.empty() ? kFtpNoFiles : kFtpListed;
}

int32_t Session::Download(const char* name, DownloadSink& sink) {
    if (state_ == nullptr) return kFtpOpenFileFailed;
    State& state = *state_;
    state.sink = &sink;
    state.sinkCode = DownloadSink::kGoOn;
    state.serverOpened = false;
    const CURLcode code = Perform(state, state.folder + Escape(state.easy, name), false, false);
    state.sink = nullptr;
    const int32_t sinkCode = state.sinkCode;
    state.sinkCode = DownloadSink::kGoOn;
    // A request that ends before the server accepted the retrieval was refused.
    if (!state.serverOpened) {
        if (code == CURLE_OK) RecordCurlFailure("curl_easy_perform", code, "the server did not open the file");
        return kFtpOpenFileFailed;
    }
    if (sinkCode != DownloadSink::kGoOn) return sinkCode;
    return code == CURLE_OK ? kFtpDownloaded : kFtpTransferFailed;
}

bool Session::IsOpen() const { return state_ != nullptr; }

void Session::Close() { state_.reset(); }

}  // namespace ftp
