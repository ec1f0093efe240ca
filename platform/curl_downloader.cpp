#include "platform/curl_downloader.h"

#include "formats/save_file.h"

#include <curl/curl.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
    std::FILE* out = nullptr;
    curl_off_t received = 0;
    curl_off_t maxBytes = 0;
    bool writeFailed = false;
    bool tooLarge = false;
};

size_t writeBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t bytes = size * count;
    if (bytes == 0)
        return 0;
    if (static_cast<curl_off_t>(bytes) > sink->maxBytes - sink->received) {
        sink->tooLarge = true;
        return 0; // stops the transfer
    }
    if (std::fwrite(data, 1, bytes, sink->out) != bytes) {
        sink->writeFailed = true;
        return 0; // makes libcurl stop with a write error
    }
    sink->received += static_cast<curl_off_t>(bytes);
    return bytes;
}

int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* cancel = static_cast<const std::atomic<bool>*>(user);
    return (cancel && cancel->load()) ? 1 : 0; // non-zero aborts the transfer
}

// The process id in a name made by temporaryFileFor ("." name ".part" pid "_" counter), or
// nothing when the last path component is not such a name.
std::optional<long> temporaryFileOwner(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t part = name.rfind(".part");
    if (name.size() < 2 || name[0] != '.' || part == std::string::npos || part < 2)
        return std::nullopt;
    const std::string tail = name.substr(part + 5);
    const std::size_t underscore = tail.find('_');
    if (underscore == std::string::npos || underscore == 0 || underscore + 1 == tail.size() ||
        underscore > 9)
        return std::nullopt;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        if (i != underscore && (tail[i] < '0' || tail[i] > '9'))
            return std::nullopt;
    }
    return std::stol(tail.substr(0, underscore));
}

// Runs the request. With a cancel flag, the request is driven in short turns so that a raised
// flag ends it within a few tens of milliseconds: libcurl's own progress callback may come only
// once a second while a device keeps a request waiting, and a stop must not wait that long.
CURLcode perform(CURL* curl, const std::atomic<bool>* cancel) {
    if (!cancel)
        return curl_easy_perform(curl);
    CURLM* multi = curl_multi_init();
    if (!multi)
        return curl_easy_perform(curl);
    if (curl_multi_add_handle(multi, curl) != CURLM_OK) {
        curl_multi_cleanup(multi);
        return curl_easy_perform(curl);
    }
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    for (;;) {
        if (cancel->load())
            break;
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int left = 0;
        bool done = false;
        while (const CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == curl) {
                result = message->data.result;
                done = true;
            }
        }
        if (done)
            break;
        if (running == 0) {
            result = CURLE_FAILED_INIT; // ended without a word of how: not a success
            break;
        }
        if (curl_multi_poll(multi, nullptr, 0, 20, nullptr) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
    }
    curl_multi_remove_handle(multi, curl);
    curl_multi_cleanup(multi);
    return result;
}

// Sets up the request: the body goes into `sink` within the limits, only HTTP(S) with at most
// three redirects, a raised `cancel` flag aborts it, no cache answers. Returns the header list,
// which the caller frees after the request.
curl_slist* configureRequest(CURL* curl, const std::string& urlText, char* errorBuffer, Sink& sink,
                             const CurlDownloader::Limits& limits,
                             const std::atomic<bool>* cancel) {
    curl_easy_setopt(curl, CURLOPT_URL, urlText.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limits.requestTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS, CURLPROTO_HTTP | CURLPROTO_HTTPS);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS, CURLPROTO_HTTP | CURLPROTO_HTTPS);
#endif
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 3L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    // An announced length beyond the limit ends the request before the body.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, sink.maxBytes);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, static_cast<const void*>(cancel));
    // Never take an answer from a cache on the way.
    curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
    headers = curl_slist_append(headers, "Pragma: no-cache");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    return headers;
}

// Why a finished request did not bring the whole body safely into `temp` (tried in this
// order: the transfer, the HTTP status, the announced length, the write); empty when it did.
std::string transferFailure(CURLcode code, const char* errorBuffer, const Sink& sink, long status,
                            curl_off_t expected, bool written, const std::string& temp,
                            long long maxBodyBytes) {
    if (code != CURLE_OK) {
        std::string why = errorBuffer[0] ? std::string(errorBuffer) : curl_easy_strerror(code);
        if (sink.writeFailed)
            why = "cannot write " + temp;
        if (sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
            why = "body larger than " + std::to_string(maxBodyBytes) + " bytes";
        return why;
    }
    if (status >= 400 || (status != 0 && status < 200))
        return "HTTP status " + std::to_string(status);
    if (expected >= 0 && expected != sink.received)
        return "incomplete body: " + std::to_string(sink.received) + " of " +
               std::to_string(expected) + " bytes";
    if (!written)
        return "cannot write " + temp;
    return {};
}

bool processIsRunning(long pid) {
    if (pid <= 0 || pid == static_cast<long>(::getpid()))
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

} // namespace

CurlDownloader::CurlDownloader() : CurlDownloader(Limits{}) {}

CurlDownloader::CurlDownloader(Limits limits) : m_limits(limits) {
    initCurlOnce();
}

std::string CurlDownloader::temporaryFileFor(const std::string& file) {
    static std::atomic<unsigned> counter{0};
    const std::size_t slash = file.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    return folder + "." + name + ".part" + std::to_string(::getpid()) + "_" +
           std::to_string(counter++);
}

bool CurlDownloader::isTemporaryFile(const std::string& path) {
    return temporaryFileOwner(path).has_value();
}

int CurlDownloader::removeStaleTemporaryFiles(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const auto owner = temporaryFileOwner(name);
        if (!owner || processIsRunning(*owner))
            continue;
        const std::string path = folder + "/" + name;
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::unlink(path.c_str()) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

std::string CurlDownloader::lastError() const {
    const std::lock_guard<std::mutex> lock(m_errorMutex);
    return m_lastError;
}

void CurlDownloader::setLastError(const std::string& why) {
    const std::lock_guard<std::mutex> lock(m_errorMutex);
    m_lastError = why;
}

bool CurlDownloader::downloadFile(const QString& url, const QString& file) {
    setLastError({});
    const std::string target = file.toStdString();
    // A caller that checks the body before it takes its final name already holds a temporary
    // file; a second one beside it would only be one more thing to leave behind.
    const bool intoTemporary = isTemporaryFile(target);
    const std::string temp = intoTemporary ? target : temporaryFileFor(target);
    const std::string urlText = url.toStdString();

    auto fail = [&](const std::string& why) {
        setLastError(why);
        ::unlink(temp.c_str());
        return false;
    };

    if (m_cancel && m_cancel->load())
        return fail("cancelled");

    Sink sink;
    sink.maxBytes = static_cast<curl_off_t>(m_limits.maxBodyBytes);
    sink.out = std::fopen(temp.c_str(), "wbe");
    if (!sink.out) {
        setLastError("cannot create " + temp + ": " + std::strerror(errno));
        return false;
    }

    CURL* curl = curl_easy_init();
    if (!curl) {
        std::fclose(sink.out);
        return fail("libcurl could not start a request");
    }
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    curl_slist* headers = configureRequest(curl, urlText, errorBuffer, sink, m_limits, m_cancel);

    const CURLcode code = perform(curl, m_cancel);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t expected = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);

    const bool flushed = std::fflush(sink.out) == 0 && ::fsync(::fileno(sink.out)) == 0;
    const bool closed = std::fclose(sink.out) == 0;

    if (std::string why = transferFailure(code, errorBuffer, sink, status, expected,
                                          flushed && closed, temp, m_limits.maxBodyBytes);
        !why.empty())
        return fail(why);
    if (intoTemporary)
        return true;
    if (std::rename(temp.c_str(), target.c_str()) != 0)
        return fail("cannot rename into " + target + ": " + std::strerror(errno));
    // The body was synced above: its name outlasts a power cut once the folder is.
    if (std::string unsynced = formats::syncFolder(formats::folderOf(target)); !unsynced.empty()) {
        setLastError(unsynced);
        return false;
    }
    return true;
}

} // namespace platform
