// The FTP conversation over libcurl. One easy handle per connection keeps the
// login and the control connection for every later step; each step is run on
// a multi handle of the connection's own, so that a download can be read as a
// stream of blocks: the transfer is pumped until it has delivered data, and
// the data is handed out in the sizes the caller asks for.
//
// libcurl names the folder in each URL rather than holding a current
// directory, so the connection remembers the folder that ChangeDirectory
// checked and puts it in front of every later path.
#include <curl/curl.h>

#include <mutex>
#include <string>
#include <string_view>

#include "internet/ftp_session.h"
#include "internet/remote_file_name.h"
#include "os/last_error.h"

namespace ftp {
namespace {

constexpr long kConnectTimeoutSeconds = 30;
constexpr long kResponseTimeoutSeconds = 60;
// A transfer that moves no byte for this long is given up.
constexpr long kStallSeconds = 60;
constexpr int kPollMilliseconds = 1000;

struct Object {
    virtual ~Object() = default;
};

struct Internet final : Object {};

struct Connection final : Object {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    std::string serverUrl;  // "ftp://HOST:PORT/"
    std::string folder;     // URL-escaped, with a trailing '/', or empty
    std::string* sink = nullptr;  // where received data goes; null drops it
    bool sawPreliminaryReply = false;

    ~Connection() override {
        if (easy != nullptr) curl_easy_cleanup(easy);
        if (multi != nullptr) curl_multi_cleanup(multi);
    }
};

struct RemoteFile final : Object {
    Connection* connection = nullptr;
    std::string pending;
    size_t taken = 0;
    bool done = false;
    CURLcode code = CURLE_OK;

    ~RemoteFile() override {
        connection->sink = nullptr;
        curl_multi_remove_handle(connection->multi, connection->easy);
    }
};

void RecordCurlFailure(const char* call, long code) { os::SetLastPlatformError(call, code); }

size_t ReceiveData(char* data, size_t size, size_t count, void* user) {
    auto* connection = static_cast<Connection*>(user);
    if (connection->sink != nullptr) connection->sink->append(data, size * count);
    return size * count;
}

// Every server reply line passes here; a 1xx reply means the server accepted
// a transfer command and opened its data connection.
size_t ReceiveReply(char* data, size_t size, size_t count, void* user) {
    auto* connection = static_cast<Connection*>(user);
    if (size * count > 0 && data[0] == '1') connection->sawPreliminaryReply = true;
    return size * count;
}

std::string Escape(CURL* easy, std::string_view text) {
    char* escaped = curl_easy_escape(easy, text.data(), static_cast<int>(text.size()));
    if (escaped == nullptr) return {};
    std::string result(escaped);
    curl_free(escaped);
    return result;
}

// Pumps the connection's transfer until it ends or `enough` says so; returns
// true when it ended, with its outcome in `code`.
template <typename Enough>
bool Pump(Connection& connection, CURLcode& code, Enough enough) {
    for (;;) {
        int running = 0;
        const CURLMcode pumped = curl_multi_perform(connection.multi, &running);
        if (pumped != CURLM_OK) {
            code = CURLE_RECV_ERROR;
            return true;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(connection.multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == connection.easy) {
                code = message->data.result;
                return true;
            }
        }
        if (enough()) return false;
        curl_multi_poll(connection.multi, nullptr, 0, kPollMilliseconds, nullptr);
    }
}

// Runs one whole request for `path` (below the server's root) and returns
// its outcome. `listOnly` asks for the names in a folder, `noBody` for the
// file's size or a folder change only.
CURLcode Request(Connection& connection, const std::string& path, bool noBody, bool listOnly,
                 std::string* received) {
    const std::string url = connection.serverUrl + path;
    curl_easy_setopt(connection.easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(connection.easy, CURLOPT_NOBODY, noBody ? 1L : 0L);
    curl_easy_setopt(connection.easy, CURLOPT_DIRLISTONLY, listOnly ? 1L : 0L);
    connection.sink = received;
    CURLcode code = CURLE_OK;
    const CURLMcode added = curl_multi_add_handle(connection.multi, connection.easy);
    if (added == CURLM_OK) {
        Pump(connection, code, [] { return false; });
        curl_multi_remove_handle(connection.multi, connection.easy);
    } else {
        code = CURLE_FAILED_INIT;
    }
    connection.sink = nullptr;
    if (code != CURLE_OK) RecordCurlFailure("curl_multi_perform", code);
    return code;
}

void SetCommonOptions(CURL* easy, Connection& connection, const char* userName, const char* password) {
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(easy, CURLOPT_USERNAME, userName);
    curl_easy_setopt(easy, CURLOPT_PASSWORD, password);
    curl_easy_setopt(easy, CURLOPT_FTP_USE_EPSV, 1L);  // passive: EPSV, then PASV
    curl_easy_setopt(easy, CURLOPT_TRANSFERTEXT, 0L);   // binary transfers
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, kResponseTimeoutSeconds);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 1024L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, ReceiveData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &connection);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, ReceiveReply);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &connection);
}

}  // namespace

Handle OpenInternet(const char* /*agent*/) {
    static std::once_flag once;
    static CURLcode initialised = CURLE_FAILED_INIT;
    std::call_once(once, [] { initialised = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (initialised != CURLE_OK) {
        RecordCurlFailure("curl_global_init", initialised);
        return nullptr;
    }
    return static_cast<Object*>(new Internet);
}

Handle ConnectToServer(Handle internet, const char* server, uint16_t port, const char* userName,
                       const char* password) {
    if (internet == nullptr) return nullptr;
    auto* connection = new Connection;
    connection->multi = curl_multi_init();
    connection->easy = curl_easy_init();
    if (connection->multi == nullptr || connection->easy == nullptr) {
        RecordCurlFailure("curl_easy_init", 0);
        delete connection;
        return nullptr;
    }
    connection->serverUrl = std::string("ftp://") + server + ":" + std::to_string(port) + "/";
    SetCommonOptions(connection->easy, *connection, userName, password);
    // Logging in and leaving the connection open is a request for the root
    // without a body.
    if (Request(*connection, "", true, false, nullptr) != CURLE_OK) {
        delete connection;
        return nullptr;
    }
    return static_cast<Object*>(connection);
}

bool ChangeDirectory(Handle handle, const char* directory) {
    if (handle == nullptr) return false;
    auto& connection = *static_cast<Connection*>(static_cast<Object*>(handle));
    const std::string folder = Escape(connection.easy, directory) + "/";
    if (Request(connection, folder, true, false, nullptr) != CURLE_OK) return false;
    connection.folder = folder;
    return true;
}

bool FindFiles(Handle handle, const char* extension, std::vector<FoundFile>& files) {
    files.clear();
    if (handle == nullptr) return false;
    auto& connection = *static_cast<Connection*>(static_cast<Object*>(handle));
    std::string names;
    if (Request(connection, connection.folder, false, true, &names) != CURLE_OK) return false;

    size_t start = 0;
    while (start < names.size()) {
        size_t end = names.find('\n', start);
        if (end == std::string::npos) end = names.size();
        std::string_view name(names.data() + start, end - start);
        start = end + 1;
        if (!name.empty() && name.back() == '\r') name.remove_suffix(1);
        if (name.empty() || !HasExtension(name, extension)) continue;
        // The size of a plain file; a folder has none and is left out.
        if (Request(connection, connection.folder + Escape(connection.easy, name), true, false, nullptr) != CURLE_OK)
            continue;
        curl_off_t size = -1;
        curl_easy_getinfo(connection.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
        if (size >= 0) files.push_back(FoundFile{std::string(name), static_cast<uint64_t>(size)});
    }
    return !files.empty();
}

Handle OpenRemoteFile(Handle handle, const char* name) {
    if (handle == nullptr) return nullptr;
    auto& connection = *static_cast<Connection*>(static_cast<Object*>(handle));
    const std::string url = connection.serverUrl + connection.folder + Escape(connection.easy, name);
    curl_easy_setopt(connection.easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(connection.easy, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(connection.easy, CURLOPT_DIRLISTONLY, 0L);
    if (curl_multi_add_handle(connection.multi, connection.easy) != CURLM_OK) {
        RecordCurlFailure("curl_multi_add_handle", 0);
        return nullptr;
    }
    auto* file = new RemoteFile;
    file->connection = &connection;
    connection.sink = &file->pending;
    connection.sawPreliminaryReply = false;
    // The file is open once the server has accepted the retrieval; a request
    // that ends before that was refused.
    file->done = Pump(connection, file->code, [&connection] { return connection.sawPreliminaryReply; });
    if (!connection.sawPreliminaryReply) {
        RecordCurlFailure("curl_multi_perform", file->code);
        delete file;
        return nullptr;
    }
    return static_cast<Object*>(file);
}

int32_t ReadRemoteFile(Handle handle, char* buffer, uint32_t size) {
    if (handle == nullptr) return -1;
    auto& file = *static_cast<RemoteFile*>(static_cast<Object*>(handle));
    if (file.taken == file.pending.size() && !file.done) {
        file.pending.clear();
        file.taken = 0;
        file.done = Pump(*file.connection, file.code, [&file] { return !file.pending.empty(); });
    }
    const size_t available = file.pending.size() - file.taken;
    if (available > 0) {
        const size_t count = available < size ? available : size;
        file.pending.copy(buffer, count, file.taken);
        file.taken += count;
        return static_cast<int32_t>(count);
    }
    if (file.code != CURLE_OK) {
        RecordCurlFailure("curl_multi_perform", file.code);
        return -1;
    }
    return 0;
}

void Close(Handle handle) { delete static_cast<Object*>(handle); }

}  // namespace ftp
