/*
 * Runs an HTTP/1.1 server on the loopback address that acts as a camera: /status reports a table
 * of integer settings, /control changes one, and /capture returns a JPEG either read in turn from
 * a folder or drawn as a synthetic worm plate at the seconds elapsed since start. parseOptions
 * fills SimOptions from the command line; start then loads frame files, opens the log and truth
 * files and binds the socket, and run must follow it, accepting connections until the stop flag is
 * set. Each connection gets its own detached thread that reads one request head, routes it through
 * handle, replies and closes. Faults from the options alter accepting, timing, status codes, body
 * length or the reply itself. The settings, capture counter, log and truth file are shared across
 * threads and touched under m_mutex.
 */
#include "tools/devicesim/sim_server.h"

#include "tools/devicesim/jpeg_writer.h"
#include "tools/plate/plate.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace devicesim {

namespace {

// Whole decimal integer, optional sign; false on anything else.
bool parseInt(const std::string& text, long long& value) {
    // At most 18 characters, so even 18 digits stay below the long long limit and the accumulation
    // below cannot overflow.
    if (text.empty() || text.size() > 18)
        return false;
    // A leading sign is skipped here; a bare "-" or "+" then fails on the next check.
    std::size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i == text.size())
        return false;
    long long v = 0;
    for (std::size_t j = i; j < text.size(); ++j) {
        if (text[j] < '0' || text[j] > '9')
            return false;
        v = v * 10 + (text[j] - '0');
    }
    value = text[0] == '-' ? -v : v;
    return true;
}

bool parseReal(const std::string& text, double& value) {
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The whole string must be consumed, so "1.5x" fails, and infinities and NaN that strtod
    // accepts are refused too.
    return end == text.c_str() + text.size() && std::isfinite(value);
}

// Decodes form encoding: '+' becomes a space and '%' followed by two hex digits becomes the byte
// they spell; a '%' without two hex digits after it is copied unchanged.
std::string percentDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else if (text[i] == '+') {
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

// Splits on '&', then on the first '=' of each part, decoding both sides; a part without '=' maps
// to an empty value, empty parts from "&&" or a trailing '&' are skipped, and a repeated key keeps
// its last value.
std::map<std::string, std::string> parseQuery(const std::string& query) {
    std::map<std::string, std::string> fields;
    std::size_t pos = 0;
    // Uses <= so the part after the last '&' is read; for an empty query the single empty part is
    // skipped and pos becomes 1, ending the loop.
    while (pos <= query.size()) {
        std::size_t amp = query.find('&', pos);
        if (amp == std::string::npos)
            amp = query.size();
        const std::string part = query.substr(pos, amp - pos);
        const std::size_t eq = part.find('=');
        if (!part.empty()) {
            if (eq == std::string::npos)
                fields[percentDecode(part)] = "";
            else
                fields[percentDecode(part.substr(0, eq))] = percentDecode(part.substr(eq + 1));
        }
        pos = amp + 1;
    }
    return fields;
}

// Orders frame files by name, digit runs by their value ("f2" before "f10").
bool naturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = std::isdigit(static_cast<unsigned char>(a[i]));
        const bool db = std::isdigit(static_cast<unsigned char>(b[j]));
        if (da && db) {
            std::size_t ie = i, je = j;
            while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie])))
                ++ie;
            while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je])))
                ++je;
            std::string na = a.substr(i, ie - i), nb = b.substr(j, je - j);
            // Leading zeros are dropped so "007" and "7" compare equal; a run of zeros alone
            // becomes empty.
            na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
            nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
            // With zeros gone, a longer digit run is the larger number; equal lengths then compare
            // digit by digit as text.
            if (na.size() != nb.size())
                return na.size() < nb.size();
            if (na != nb)
                return na < nb;
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j])
                return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // When one name runs out, the one with less left sorts first, so "f1" comes before "f1a";
    // names differing only in leading zeros compare equal.
    return a.size() - i < b.size() - j;
}

const char* reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 500:
        return "Internal Server Error";
    default:
        return "Error";
    }
}

// Loops because send may write fewer bytes than asked; EINTR retries, while any other error,
// including the send timeout set on the socket, returns false. MSG_NOSIGNAL keeps a closed peer
// from raising SIGPIPE.
bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

Reply textReply(int status, std::string body) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

// Frame size of a framesize setting; false for a value this device does not offer.
bool frameSizeOf(int framesize, int& width, int& height) {
    // Only two codes are known: 13 gives 1600×1200 and 8 gives 640×480; control uses this to
    // refuse other codes and capture uses it to size the plate.
    switch (framesize) {
    case 13:
        width = 1600;
        height = 1200;
        return true;
    case 8:
        width = 640;
        height = 480;
        return true;
    default:
        return false;
    }
}

// Reads a --fault value, "kind" or "kind:argument", into `fault`; false when the kind is
// unknown or its argument does not fit it.
bool parseFault(const std::string& text, Fault& fault) {
    // Everything before the first colon is the kind; with no colon the argument is empty.
    // fault.arg is stored for every kind: for http500 it names a setting, for short and stall an
    // optional request path.
    const std::size_t colon = text.find(':');
    const std::string kind = text.substr(0, colon);
    const std::string arg = colon == std::string::npos ? "" : text.substr(colon + 1);
    long long n = 0;
    fault.arg = arg;
    // refuse and notjpeg refuse any argument; delay needs whole milliseconds from 0 to 600000.
    if (kind == "refuse" && arg.empty()) {
        fault.kind = Fault::Kind::Refuse;
    } else if (kind == "delay" && parseInt(arg, n) && n >= 0 && n <= 600000) {
        fault.kind = Fault::Kind::Delay;
        fault.delayMs = static_cast<int>(n);
    } else if (kind == "http500" && !arg.empty()) {
        fault.kind = Fault::Kind::Http500;
    } else if (kind == "short") {
        fault.kind = Fault::Kind::Short;
    } else if (kind == "notjpeg" && arg.empty()) {
        fault.kind = Fault::Kind::NotJpeg;
    } else if (kind == "stall") {
        fault.kind = Fault::Kind::Stall;
    } else {
        return false;
    }
    return true;
}

// Fails an option whose value is bad: sets `message` unless an earlier one (a missing value)
// says why already. Always false.
bool rejectValue(std::string& error, const std::string& message) {
    if (error.empty())
        error = message;
    return false;
}

} // namespace

// Reads options left to right into `options`, leaving fields not named at their defaults; --fault
// may repeat and each adds one entry. The first bad or unknown option returns false with `error`
// set, and nothing after it is read.
bool parseOptions(const std::vector<std::string>& args, SimOptions& options, std::string& error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as this option's value and moves i past it; at the end of the
        // list it sets the missing-value message, which rejectValue then keeps.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = "missing value after " + a;
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        long long n = 0;
        if (a == "--help" || a == "-h") {
            options.help = true;
            return true; // the usage is asked for: the rest of the line is not read
        } else if (a == "--port") {
            if (!value(v) || !parseInt(v, n) || n < 0 || n > 65535)
                return rejectValue(error, "bad port: " + v);
            options.port = static_cast<int>(n);
        } else if (a == "--worms") {
            if (!value(v) || !parseInt(v, n) || n < 0 || n > 1000)
                return rejectValue(error, "bad worm count: " + v);
            options.worms = static_cast<int>(n);
        } else if (a == "--seed") {
            // Seeds cover the full unsigned 32-bit range, 0 to 4294967295.
            if (!value(v) || !parseInt(v, n) || n < 0 || n > 0xFFFFFFFFLL)
                return rejectValue(error, "bad seed: " + v);
            options.seed = static_cast<std::uint32_t>(n);
        } else if (a == "--speed") {
            double s = 0.0;
            // Any finite non-negative speed passes, zero included.
            if (!value(v) || !parseReal(v, s) || s < 0.0)
                return rejectValue(error, "bad speed: " + v);
            options.speed = s;
        } else if (a == "--frames") {
            if (!value(options.framesDir))
                return false;
        } else if (a == "--truth") {
            if (!value(options.truthFile))
                return false;
        } else if (a == "--log") {
            if (!value(options.logFile))
                return false;
        } else if (a == "--fault") {
            if (!value(v))
                return false;
            Fault f;
            if (!parseFault(v, f)) {
                error = "bad fault: " + v;
                return false;
            }
            options.faults.push_back(f);
        } else {
            error = "unknown option: " + a;
            return false;
        }
    }
    return true;
}

// These eight names are the only settings control accepts and status reports; framesize 13 means
// captures start at 1600×1200.
SimServer::SimServer(SimOptions options) : m_options(std::move(options)) {
    m_settings = {{"framesize", 13}, {"quality", 10}, {"aec_value", 300}, {"agc_gain", 0},
                  {"lamp", 0},       {"autolamp", 0}, {"lenc", 0},        {"wpc", 0}};
}

// stderr is not closed because it is the log only when no --log file was given; the listening
// socket is still open here only if run did not reach its end.
SimServer::~SimServer() {
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    if (m_log && m_log != stderr)
        std::fclose(m_log);
    if (m_truth)
        std::fclose(m_truth);
}

// Steps run in this order and the first failure returns -1 with `error` set, leaving anything
// already opened to the destructor. On success it returns the bound port and records the start
// time that capture measures elapsed seconds from.
int SimServer::start(std::string& error) {
    if (!m_options.framesDir.empty()) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(m_options.framesDir, ec)) {
            std::string ext = entry.path().extension().string();
            // The extension is lowercased so ".JPG" and ".JPEG" count; other files and subfolders
            // are skipped.
            std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
            if (entry.is_regular_file() && (ext == ".jpg" || ext == ".jpeg"))
                m_frameFiles.push_back(entry.path().string());
        }
        if (ec) {
            error = "cannot read the frames folder " + m_options.framesDir + ": " + ec.message();
            return -1;
        }
        if (m_frameFiles.empty()) {
            error = "no JPEG files in " + m_options.framesDir;
            return -1;
        }
        // Sorted so capture index 0 serves the first file in natural order, index 1 the next, and
        // so on.
        std::sort(m_frameFiles.begin(), m_frameFiles.end(), naturalLess);
    }
    if (m_options.logFile.empty()) {
        m_log = stderr;
    } else if (!(m_log = std::fopen(m_options.logFile.c_str(), "a"))) {
        error = "cannot open the log " + m_options.logFile + ": " + std::strerror(errno);
        return -1;
    }
    if (!m_options.truthFile.empty()) {
        // The truth file is truncated and starts with a CSV header; capture adds one row per worm.
        if (!(m_truth = std::fopen(m_options.truthFile.c_str(), "w"))) {
            error =
                "cannot open the truth file " + m_options.truthFile + ": " + std::strerror(errno);
            return -1;
        }
        std::fputs("capture,seconds,worm,x,y\n", m_truth);
        std::fflush(m_truth);
    }

    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    const int yes = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Only loopback is bound, so the device is reachable from this machine alone.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(m_options.port));
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 ||
        ::listen(m_listenFd, 64) < 0) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(m_options.port) + ": " +
                std::strerror(errno);
        return -1;
    }
    socklen_t len = sizeof addr;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_start = std::chrono::steady_clock::now();
    return ntohs(addr.sin_port);
}

void SimServer::run(const std::atomic<bool>& stop) {
    while (!stop) {
        pollfd p{m_listenFd, POLLIN, 0};
        // The 100 ms timeout bounds how long a set stop flag goes unnoticed while no client
        // connects.
        const int ready = ::poll(&p, 1, 100);
        if (ready <= 0)
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // A refuse fault accepts and closes at once, so clients see the connection end with no
        // reply.
        if (findFault(Fault::Kind::Refuse)) {
            ::close(fd);
            continue;
        }
        // Counted before the thread starts, so the wait after the loop cannot miss a connection
        // whose thread has not begun.
        ++m_openConnections;
        std::thread([this, fd, &stop] {
            serveConnection(fd, stop);
            --m_openConnections;
        }).detach();
    }
    ::close(m_listenFd);
    // Reset so the destructor does not close the descriptor again; the wait that follows lasts at
    // most 100 × 20 ms, about 2 s.
    m_listenFd = -1;
    // Connections in progress get a moment to finish; stalled ones see `stop` and end.
    for (int i = 0; i < 100 && m_openConnections > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Returns the first fault of that kind in command-line order, so with two delay faults only the
// first one's delay is used.
const Fault* SimServer::findFault(Fault::Kind kind) const {
    for (const Fault& f : m_options.faults)
        if (f.kind == kind)
            return &f;
    return nullptr;
}

void SimServer::logRequest(const std::string& target) {
    // Locked because connection threads log at the same time; flushed so each target is in the log
    // before its reply is built.
    std::lock_guard lock(m_mutex);
    std::fprintf(m_log, "%s\n", target.c_str());
    std::fflush(m_log);
}

void SimServer::serveConnection(int fd, const std::atomic<bool>& stop) {
    // A 10 s send timeout makes sendAll give up on a client that stops reading instead of blocking
    // this thread.
    timeval sendTimeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);

    // Read the request head (at most 16 KiB, at most 5 s).
    std::string head;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Either a CRLF or a bare-LF blank line ends the head; any request body is never read.
    while (head.find("\r\n\r\n") == std::string::npos && head.find("\n\n") == std::string::npos) {
        // Gives up with no reply at all on stop, on a head past 16 KiB or at the 5 s deadline.
        if (stop || head.size() > 16384 || std::chrono::steady_clock::now() > deadline) {
            ::close(fd);
            return;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            ::close(fd);
            return;
        }
        head.append(buf, static_cast<std::size_t>(n));
    }
    // Only the request line is parsed; header fields are ignored.
    const std::string line = head.substr(0, head.find_first_of("\r\n"));
    std::istringstream words(line);
    std::string method, target, version;
    words >> method >> target >> version;

    Reply reply;
    // A line without a target or an HTTP/ version gets 400 and is neither logged nor delayed.
    if (target.empty() || version.rfind("HTTP/", 0) != 0) {
        reply = textReply(400, "bad request\n");
    } else {
        logRequest(target);
        if (const Fault* delay = findFault(Fault::Kind::Delay)) {
            const auto until =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(delay->delayMs);
            // Sleeps in 5 ms steps so a stop cuts the delay short; the delay also comes before 405
            // replies.
            while (!stop && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        reply = method == "GET" ? handle(target) : textReply(405, "only GET\n");
    }

    if (reply.stall) {
        // Hold the connection without a byte until the client gives up or the device ends.
        while (!stop) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char buf[512];
                if (::recv(fd, buf, sizeof buf, 0) <= 0)
                    break;
            }
        }
        ::close(fd);
        return;
    }

    // Connection: close because each connection carries exactly one request and reply.
    std::string header = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                         reasonPhrase(reply.status) + "\r\nContent-Type: " + reply.contentType +
                         "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                         "\r\nConnection: close\r\n\r\n";
    // Content-Length always states the full body, so a cut reply promises more than it sends: a
    // 1000-byte body sends 500 bytes and the connection then closes.
    const std::size_t bodyBytes = reply.cutShort ? reply.body.size() / 2 : reply.body.size();
    if (sendAll(fd, header.data(), header.size()))
        sendAll(fd, reply.body.data(), bodyBytes);
    // Let the client read everything before the connection goes away.
    ::shutdown(fd, SHUT_WR);
    // Draining lasts up to 1 s and ends early once the client closes or stop is set.
    const auto drainUntil = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!stop && std::chrono::steady_clock::now() < drainUntil) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            char buf[512];
            if (::recv(fd, buf, sizeof buf, 0) <= 0)
                break;
        }
    }
    ::close(fd);
}

// Routes by the path before the first '?'; the query is passed only to /control.
Reply SimServer::handle(const std::string& target) {
    const std::size_t q = target.find('?');
    const std::string path = target.substr(0, q);
    const std::string query = q == std::string::npos ? "" : target.substr(q + 1);

    // A stall fault without an argument holds every path, unknown ones too; with one, only that
    // exact path. It is checked before routing, so a stalled /capture draws nothing and does not
    // advance the capture index, and a stalled /control changes nothing.
    if (const Fault* stall = findFault(Fault::Kind::Stall)) {
        if (stall->arg.empty() || stall->arg == path) {
            Reply r;
            r.stall = true;
            return r;
        }
    }
    Reply reply;
    if (path == "/status")
        reply = status();
    else if (path == "/control")
        reply = control(query);
    else if (path == "/capture")
        reply = capture();
    else
        reply = textReply(404, "not found\n");

    // A short fault without an argument cuts only /capture; with one, it cuts that path's reply
    // whatever its status.
    if (const Fault* cut = findFault(Fault::Kind::Short)) {
        if ((cut->arg.empty() && path == "/capture") || cut->arg == path)
            reply.cutShort = true;
    }
    return reply;
}

// Builds a flat JSON object of the integer settings in the container's iteration order; the lock
// keeps a concurrent control from changing a value mid-read.
Reply SimServer::status() {
    std::lock_guard lock(m_mutex);
    std::string body = "{";
    bool first = true;
    for (const auto& [name, value] : m_settings) {
        body += (first ? "\"" : ",\"") + name + "\":" + std::to_string(value);
        first = false;
    }
    body += "}\n";
    Reply r = textReply(200, body);
    r.contentType = "application/json";
    return r;
}

Reply SimServer::control(const std::string& query) {
    const auto fields = parseQuery(query);
    const auto var = fields.find("var");
    const auto val = fields.find("val");
    if (var == fields.end() || val == fields.end())
        return textReply(400, "var and val are needed\n");
    // Checked before the value is parsed and the name looked up, so http500:NAME fails every set
    // of NAME, even one with a bad value or a name that is not a setting.
    for (const Fault& f : m_options.faults)
        if (f.kind == Fault::Kind::Http500 && f.arg == var->second)
            return textReply(500, "failed to set " + var->second + "\n");
    long long value = 0;
    // Values outside ±100000 are refused for every setting; apart from framesize, none is checked
    // further.
    if (!parseInt(val->second, value) || value < -100000 || value > 100000)
        return textReply(400, "not a whole number: " + val->second + "\n");

    std::lock_guard lock(m_mutex);
    const auto setting = m_settings.find(var->second);
    if (setting == m_settings.end())
        return textReply(400, "unknown setting: " + var->second + "\n");
    int w = 0, h = 0;
    // framesize must be a code frameSizeOf knows, so capture always finds a size for the stored
    // value.
    if (var->second == "framesize" && !frameSizeOf(static_cast<int>(value), w, h))
        return textReply(400, "unsupported framesize: " + val->second + "\n");
    setting->second = static_cast<int>(value);
    return textReply(200, "OK\n");
}

Reply SimServer::capture() {
    // notjpeg answers every capture with status 200 and an HTML body, before any setting or the
    // counter is read.
    if (findFault(Fault::Kind::NotJpeg))
        return textReply(200, "<html><body>camera busy</body></html>\n");

    int framesize, quality, lamp;
    long index;
    {
        // Settings and the index are read under one lock so each capture gets a distinct index
        // even when requests overlap.
        std::lock_guard lock(m_mutex);
        framesize = m_settings["framesize"];
        quality = m_settings["quality"];
        lamp = m_settings["lamp"];
        index = m_captureIndex++;
    }
    // Seconds since start(); the same value positions the worms and is written to the truth file.
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();

    Reply r;
    r.contentType = "image/jpeg";
    // Frame files, when given, replace drawing: captures cycle through them in order, so with 3
    // files index 4 serves the second, and the settings and truth file are not used.
    if (!m_frameFiles.empty()) {
        const std::string& file =
            m_frameFiles[static_cast<std::size_t>(index) % m_frameFiles.size()];
        std::ifstream in(file, std::ios::binary);
        std::ostringstream data;
        data << in.rdbuf();
        // A file that cannot be opened gives 500 naming it.
        if (!in)
            return textReply(500, "cannot read " + file + "\n");
        r.body = data.str();
        return r;
    }

    plate::PlateOptions options;
    options.worms = m_options.worms;
    options.seed = m_options.seed;
    options.speed = m_options.speed;
    // The lamp lights the agar: 96, the brightest level the program sends, adds about 38.
    options.brightness = std::clamp(lamp, 0, 255) * 2 / 5;
    // Cannot fail: control admits only framesize codes frameSizeOf knows, and the starting value
    // is 13.
    frameSizeOf(framesize, options.width, options.height);
    const plate::PlateFrame frame = plate::drawPlate(options, elapsed);
    // Lower quality values mean finer compression, as on the camera (0 best, 63 coarsest).
    const int jpegQuality = std::clamp(95 - quality, 10, 95);
    r.body = encodeJpeg(frame.pixels, frame.width, frame.height, jpegQuality);
    // An empty encoder result is treated as failure and answered with 500, writing no truth rows.
    if (r.body.empty())
        return textReply(500, "encoder failed\n");

    if (m_truth) {
        // One row per worm with the capture index and elapsed seconds lets a test match each JPEG
        // to where the worms were; the lock keeps rows of concurrent captures from mixing.
        std::lock_guard lock(m_mutex);
        for (const plate::WormTruth& w : frame.worms)
            std::fprintf(m_truth, "%ld,%.3f,%d,%.2f,%.2f\n", index, elapsed, w.id, w.x, w.y);
        std::fflush(m_truth);
    }
    return r;
}

} // namespace devicesim
