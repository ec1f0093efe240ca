/*
 * Tests CurlDownloader against a local TinyHttpServer. A download either lands whole under its
 * target name or fails, leaving any earlier file and no temporary file behind. The tests cover
 * HTTP errors, short bodies, refused and unanswered connections, the connect and request time
 * limits, the cancel flag, the body size cap and non-HTTP URLs. They also cover downloadJpeg and
 * downloadFrame, which keep only bodies of the right shape, and the temporary-name helpers with
 * their stale-file cleanup. An fsync defined here records each sync made while g_watched holds a
 * path, so one test can check the order of body sync, rename and folder sync.
 */
#include "platform/curl_downloader.h"
#include "platform/jpeg_download.h"
#include "tests/platform/tiny_http_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using platform::CurlDownloader;
using testhttp::Answer;
using testhttp::TinyHttpServer;

namespace {
// The syncs of these tests, in order: whether each was of a folder, and whether the file being
// watched stood under its name at that time.
struct Sync {
    bool folder = false;
    bool named = false;
};
// Guards both g_syncs and g_watched, which the fsync below and the sync-order test both read and
// write.
std::mutex g_syncsMutex;
std::vector<Sync> g_syncs;
// Empty means the fsync below records nothing; only the sync-order test sets it, and only for the
// span of one frame fetch.
std::string g_watched;
} // namespace

// With C linkage and this exact name, this definition is meant to be reached by the program's
// fsync calls in place of the C library's.
extern "C" int fsync(int fd) {
    struct stat st {};
    // A failed fstat counts as "not a folder" rather than stopping the sync.
    const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    {
        const std::lock_guard<std::mutex> lock(g_syncsMutex);
        if (!g_watched.empty())
            g_syncs.push_back({folder, ::access(g_watched.c_str(), F_OK) == 0});
    }
    // Goes to the kernel through syscall, because calling fsync here would call this function
    // again.
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace {

// A file that cannot be opened reads as an empty array, the same as an empty file.
QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Every entry of the folder, hidden ones included.
QStringList entries(const QString& folder) {
    // Lists files only, so a folder such as the one made in the stale-name test never shows up
    // here.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Each test gets a fresh temporary folder and server; target() is the single file name a download
// should leave there.
class DownloadTest : public ::testing::Test {
protected:
    QString target() const { return dir.path() + "/answer.txt"; }
    QString url(const std::string& path) const {
        return QString::fromStdString(server.base() + path);
    }
    // Writes "old" so a test can see whether a failed download left the earlier file untouched.
    // The ASSERT leaves only this helper.
    void putOld() {
        QFile f(target());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    QTemporaryDir dir;
    TinyHttpServer server;
};

// 300000 bytes whose first byte is outside ASCII must arrive unchanged and replace "old". The
// single entry afterwards shows no temporary file was left.
TEST_F(DownloadTest, CompleteBodyLandsUnderItsName) {
    std::string body(300000, 'x');
    body[0] = '\xFF';
    server.set("/status", {200, body});
    putOld();
    CurlDownloader d;
    EXPECT_TRUE(d.downloadFile(url("/status"), target()));
    EXPECT_EQ(readAll(target()), QByteArray::fromStdString(body));
    EXPECT_EQ(entries(dir.path()), QStringList{"answer.txt"});
    EXPECT_TRUE(d.lastError().empty());
}

// The query string reaches the server as written, and one request is made. A 200 with no body
// still counts as an answer.
TEST_F(DownloadTest, EmptyBodyIsAnAnswer) {
    server.set("/control?var=lamp&val=30", {200, ""});
    CurlDownloader d;
    EXPECT_TRUE(d.downloadFile(url("/control?var=lamp&val=30"), target()));
    EXPECT_EQ(readAll(target()), QByteArray());
    EXPECT_EQ(server.requests(), std::vector<std::string>{"/control?var=lamp&val=30"});
}

TEST_F(DownloadTest, HttpErrorsFailAndKeepTheOldFile) {
    server.set("/e500", {500, "broken"});
    server.set("/e400", {400, "bad"});
    putOld();
    CurlDownloader d;
    EXPECT_FALSE(d.downloadFile(url("/e500"), target()));
    EXPECT_FALSE(d.downloadFile(url("/e400"), target()));
    // The server has no answer set for this path, so it gives a 404.
    EXPECT_FALSE(d.downloadFile(url("/missing"), target())); // 404
    EXPECT_EQ(readAll(target()), QByteArray("old"));
    EXPECT_EQ(entries(dir.path()), QStringList{"answer.txt"});
    // lastError still holds text from the failures above.
    EXPECT_FALSE(d.lastError().empty());
}

// The header announces 5000 bytes but only 1000 come, so the download fails and not even a partial
// or temporary file stays.
TEST_F(DownloadTest, ShortBodyFailsAndLeavesNothing) {
    Answer a{200, std::string(1000, 'y')};
    a.announcedLength = 5000;
    server.set("/capture", a);
    CurlDownloader d;
    EXPECT_FALSE(d.downloadFile(url("/capture"), target()));
    EXPECT_TRUE(entries(dir.path()).isEmpty());
}

TEST_F(DownloadTest, RefusedConnectionFails) {
    int port;
    {
        // The server ends with this block, so the port it used is very likely no longer listening
        // and the connection is refused.
        TinyHttpServer gone;
        port = gone.port();
    }
    CurlDownloader d;
    EXPECT_FALSE(d.downloadFile(QString("http://127.0.0.1:%1/status").arg(port), target()));
    EXPECT_TRUE(entries(dir.path()).isEmpty());
}

TEST_F(DownloadTest, StalledAnswerEndsAtTheRequestTimeOut) {
    Answer a{200, "never"};
    a.stall = true;
    server.set("/capture", a);
    // First value is the connect limit, second the request limit (700 ms). Accepted but
    // unanswered, the request must end near 700 ms: at least 600 allows timer slack, and under 15
    // s rules out the 30 s connect limit.
    CurlDownloader d(CurlDownloader::Limits{30000, 700});
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(d.downloadFile(url("/capture"), target()));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    EXPECT_GE(ms, 600);
    EXPECT_LT(ms, 15000); // the request limit, not the connect one
    EXPECT_TRUE(entries(dir.path()).isEmpty());
}

// A listening socket whose accept queue is full drops new connection attempts, so a
// connection is never established: the connect limit, not the whole-request one, ends it.
TEST_F(DownloadTest, UnansweredConnectionEndsAtTheConnectTimeOut) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Port 0 lets the system pick a free port, which getsockname reads back. A backlog of 0 keeps
    // the accept queue as small as the system allows.
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    std::vector<int> fillers;
    // Four non-blocking connects that are never accepted fill that queue; the 100 ms pause gives
    // them time to settle before the real attempt.
    for (int i = 0; i < 4; ++i) {
        const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        fillers.push_back(c);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    // Connect limit 400 ms, request limit 30 s: ending between 300 ms and 15 s shows the connect
    // limit did it.
    CurlDownloader d(CurlDownloader::Limits{400, 30000});
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(
        d.downloadFile(QString("http://127.0.0.1:%1/status").arg(ntohs(addr.sin_port)), target()));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    EXPECT_GE(ms, 300);
    EXPECT_LT(ms, 15000) << d.lastError(); // the connect limit, not the request one
    EXPECT_TRUE(entries(dir.path()).isEmpty());
    for (int c : fillers)
        ::close(c);
    ::close(listener);
}

TEST_F(DownloadTest, DefaultLimitsAreThreeAndTenSeconds) {
    const CurlDownloader::Limits limits;
    EXPECT_EQ(limits.connectTimeoutMs, 3000);
    EXPECT_EQ(limits.requestTimeoutMs, 10000);
}

// The raiser thread sets the flag after 300 ms; the stalled request must then end well before its
// 30 s request limit and leave no file.
TEST_F(DownloadTest, CancelFlagAbandonsARequestInProgress) {
    Answer a{200, "never"};
    a.stall = true;
    server.set("/capture", a);
    std::atomic<bool> cancel{false};
    CurlDownloader d(CurlDownloader::Limits{3000, 30000});
    d.setCancelFlag(&cancel);
    std::thread raiser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel = true;
    });
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(d.downloadFile(url("/capture"), target()));
    raiser.join();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    EXPECT_LT(ms, 15000); // not the request limit
    EXPECT_TRUE(entries(dir.path()).isEmpty());
}

TEST_F(DownloadTest, UnwritableTargetFolderFails) {
    server.set("/status", {200, "ok"});
    CurlDownloader d;
    // The target's folder does not exist, so there is nowhere to write.
    EXPECT_FALSE(d.downloadFile(url("/status"), dir.path() + "/no/such/folder/answer.txt"));
}

TEST_F(DownloadTest, OnlyHttpIsFetched) {
    QFile secret(dir.path() + "/secret");
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("s");
    secret.close();
    CurlDownloader d;
    EXPECT_FALSE(d.downloadFile("file://" + dir.path() + "/secret", target()));
    EXPECT_FALSE(QFile::exists(target()));
}

TEST_F(DownloadTest, JpegFetchKeepsOnlyFramesThatStartLikeJpeg) {
    // The body is 104 bytes: the 4 head bytes plus 100 filler bytes.
    const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(100, 'j');
    server.set("/good", {200, jpeg});
    server.set("/text", {200, "<html>not a frame</html>"});
    Answer cut{200, jpeg};
    // Announces 1000 bytes for a 104-byte body, so the body arrives short.
    cut.announcedLength = 1000;
    server.set("/cut", cut);
    CurlDownloader d;
    const QString frame = dir.path() + "/c127_0_0_1f3.jpg";
    // The text body lacks the head bytes, the cut one is short, and the 404 is an HTTP error. None
    // of the three may leave a file before the good frame lands.
    EXPECT_FALSE(platform::downloadJpeg(d, url("/text"), frame));
    EXPECT_FALSE(platform::downloadJpeg(d, url("/cut"), frame));
    EXPECT_FALSE(platform::downloadJpeg(d, url("/e404"), frame));
    EXPECT_TRUE(entries(dir.path()).isEmpty());
    EXPECT_TRUE(platform::downloadJpeg(d, url("/good"), frame));
    EXPECT_EQ(readAll(frame), QByteArray::fromStdString(jpeg));
    EXPECT_EQ(entries(dir.path()), QStringList{"c127_0_0_1f3.jpg"});
}

TEST_F(DownloadTest, BodyBeyondTheSizeLimitIsCutOffAndFails) {
    // The default cap is 16 MiB, 16777216 bytes. A body of exactly that size succeeds; one byte
    // more fails and keeps the earlier file.
    const long long limit = CurlDownloader::Limits{}.maxBodyBytes;
    EXPECT_EQ(limit, 16LL * 1024 * 1024);
    server.set("/full", {200, std::string(limit, 'x')});
    server.set("/over", {200, std::string(limit + 1, 'x')});
    // Sends 64 KiB pieces without end and without a length, so only the size cap can stop it, long
    // before the 60 s request limit.
    Answer endless{200, std::string(64 * 1024, 'z')};
    endless.sendLength = false;
    endless.endless = true;
    server.set("/endless", endless);
    CurlDownloader d(CurlDownloader::Limits{3000, 60000});
    EXPECT_TRUE(d.downloadFile(url("/full"), target()));
    EXPECT_EQ(QFileInfo(target()).size(), limit);
    EXPECT_FALSE(d.downloadFile(url("/over"), target()));
    EXPECT_EQ(QFileInfo(target()).size(), limit); // the earlier answer stays
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(d.downloadFile(url("/endless"), target()));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    EXPECT_LT(ms, 30000); // long before the request limit
    // The error names the cap in bytes.
    EXPECT_EQ(d.lastError(), "body larger than 16777216 bytes");
    EXPECT_EQ(entries(dir.path()), QStringList{"answer.txt"});
}

// What a device sent that had broken off or lied, each a failed frame that leaves no file.
TEST_F(DownloadTest, FrameFetchKeepsOnlyWholeJpegs) {
    // whole is 3006 bytes (4 + 3000 + 2), half is 1503. Each bad case is a frame that broke off,
    // announced more than it sent, or began like a frame but held text.
    const std::string head("\xFF\xD8\xFF\xE0", 4);
    const std::string whole = head + std::string(3000, 'j') + std::string("\xFF\xD9", 2);
    const std::string half = whole.substr(0, whole.size() / 2);
    server.set("/good", {200, whole});
    Answer closedHalfWay{200, half};
    // No length is sent and the connection closes after half, so at the HTTP level this transfer
    // looks complete.
    closedHalfWay.sendLength = false;
    server.set("/closed", closedHalfWay);
    server.set("/cutWithItsLength", {200, half});
    server.set("/text", {200, head + "Content-Type: text/plain\r\n\r\nbusy"});
    Answer shortOfItsLength{200, half};
    shortOfItsLength.announcedLength = long(whole.size());
    server.set("/short", shortOfItsLength);
    server.set("/empty", {200, ""});
    CurlDownloader d;
    const QString frame = dir.path() + "/c127_0_0_1f3.jpg";
    // Every one of these must fail through downloadFrame and leave the folder empty; the message
    // lists whatever was left.
    for (const char* path : {"/closed", "/cutWithItsLength", "/text", "/short", "/empty", "/e404"})
        EXPECT_FALSE(platform::downloadFrame(d, url(path), frame)) << path;
    EXPECT_TRUE(entries(dir.path()).isEmpty()) << entries(dir.path()).join(" ").toStdString();
    EXPECT_TRUE(platform::downloadFrame(d, url("/good"), frame));
    EXPECT_EQ(readAll(frame), QByteArray::fromStdString(whole));
    EXPECT_EQ(entries(dir.path()), QStringList{"c127_0_0_1f3.jpg"});
    // Device answers are not pictures: the plain download keeps whatever arrived whole.
    EXPECT_TRUE(d.downloadFile(url("/closed"), target()));
    EXPECT_EQ(readAll(target()), QByteArray::fromStdString(half));
}

// A frame outlasts a power cut: its body is synced before it takes its name, its folder after.
TEST_F(DownloadTest, AFrameIsSyncedBeforeItsRenameAndItsFolderAfter) {
    server.set("/good", {200, std::string("\xFF\xD8jpeg\xFF\xD9", 8)});
    CurlDownloader d;
    const QString frame = dir.path() + "/c127_0_0_1f3.jpg";
    {
        const std::lock_guard<std::mutex> lock(g_syncsMutex);
        g_syncs.clear();
        g_watched = frame.toStdString();
    }
    const bool fetched = platform::downloadFrame(d, url("/good"), frame);
    const std::lock_guard<std::mutex> lock(g_syncsMutex);
    // Clears the path at once so later tests' syncs are not recorded; the lock is kept while the
    // record is checked.
    g_watched.clear();
    ASSERT_TRUE(fetched);
    // Exactly two syncs: first the file, while the frame's name does not exist yet, then the
    // folder, once it does.
    ASSERT_EQ(g_syncs.size(), 2u);
    EXPECT_FALSE(g_syncs[0].folder);
    EXPECT_FALSE(g_syncs[0].named);
    EXPECT_TRUE(g_syncs[1].folder);
    EXPECT_TRUE(g_syncs[1].named);
}

// While a frame is on its way, one hidden temporary file stands beside the frame's name.
TEST_F(DownloadTest, FrameFetchHoldsOneTemporaryFile) {
    Answer a{200, "never"};
    a.stall = true;
    server.set("/capture", a);
    std::atomic<bool> cancel{false};
    CurlDownloader d;
    d.setCancelFlag(&cancel);
    const QString frame = dir.path() + "/c127_0_0_1f0.jpg";
    // The fetch runs on its own thread against a stalled answer, so the temporary file stays in
    // place while this thread looks.
    std::thread fetch([&] { EXPECT_FALSE(platform::downloadFrame(d, url("/capture"), frame)); });
    QStringList during;
    // Polls every 10 ms, at most 200 times (about 2 s), until some entry appears, then cancels the
    // fetch.
    for (int i = 0; i < 200 && during.isEmpty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        during = entries(dir.path());
    }
    cancel = true;
    fetch.join();
    ASSERT_EQ(during.size(), 1);
    // One layer: a dot, the frame's name, ".part", this process id, "_" and digits, with no second
    // ".part" stacked on it.
    const QRegularExpression oneLayer(
        QString("^\\.c127_0_0_1f0\\.jpg\\.part%1_\\d+$").arg(::getpid()));
    EXPECT_TRUE(oneLayer.match(during[0]).hasMatch()) << during[0].toStdString();
    // After the cancel, the temporary file is gone too.
    EXPECT_TRUE(entries(dir.path()).isEmpty());
}

TEST(TemporaryName, IsHiddenBesideTheTargetAndNeverEndsLikeIt) {
    const std::string t = CurlDownloader::temporaryFileFor("/a/b/img/c1_2_3_4f5.jpg");
    // The temporary name sits in the target's folder, starts with a dot and the target's name
    // followed by ".part", and ends differently from the target.
    EXPECT_EQ(t.rfind("/a/b/img/.c1_2_3_4f5.jpg.part", 0), 0u) << t;
    EXPECT_NE(t.substr(t.size() - 4), ".jpg");
    // Two calls for the same target give different names.
    EXPECT_NE(t, CurlDownloader::temporaryFileFor("/a/b/img/c1_2_3_4f5.jpg"));
    EXPECT_TRUE(CurlDownloader::isTemporaryFile(t));
    EXPECT_FALSE(CurlDownloader::isTemporaryFile("/a/b/img/c1_2_3_4f5.jpg"));
    // A name is refused when it lacks the leading dot, the target's name, the digits after "_", or
    // has anything after those digits.
    EXPECT_FALSE(CurlDownloader::isTemporaryFile("/a/b/img/.part12_3"));
    EXPECT_FALSE(CurlDownloader::isTemporaryFile("/a/b/img/c1f5.jpg.part12_3"));
    EXPECT_FALSE(CurlDownloader::isTemporaryFile("/a/b/img/.c1f5.jpg.part12_"));
    EXPECT_FALSE(CurlDownloader::isTemporaryFile("/a/b/img/.c1f5.jpg.part12_3x"));
}

// A process id that no running process has: a child that has ended and been waited for.
pid_t endedProcessId() {
    // The child exits at once and is reaped, so its id no longer belongs to a running process.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST(TemporaryName, StaleOnesOfEndedProcessesAreRemovedAndNothingElse) {
    QTemporaryDir dir;
    const QString dead = QString::number(endedProcessId());
    const QString running = QString::number(::getppid());
    // Removed: a dead process's file, a stacked one of dead ids, and one that carries this very
    // process's id.
    const QStringList stale = {
        ".c127_0_0_1f0.jpg.part" + dead + "_0",
        "..c127_0_0_1f1.jpg.part" + dead + "_0.part" + dead + "_1", // stacked, as once made
        ".c127_0_0_1f2.jpg.part" + QString::number(::getpid()) + "_7",
    };
    // Kept: the parent process's file, since it is alive, plus names that are not of the temporary
    // form: no dot, ".tmp", no "_n" suffix.
    const QStringList kept = {
        ".c127_0_0_1f3.jpg.part" + running + "_0", // its fetch may still be running
        "c127_0_0_1f4.jpg",
        "c127_0_0_1f4.pgm",
        "c127_0_0_1f5.pgm.tmp" + dead + "_0",
        ".hidden",
        ".c127_0_0_1f6.jpg.part" + dead,
    };
    for (const QString& name : stale + kept) {
        QFile f(dir.path() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
        f.write("\xFF\xD8");
    }
    // A folder with a stale-looking name must survive. entries() lists files only, so it is
    // checked on its own below.
    QDir(dir.path()).mkdir(".c127_0_0_1f7.jpg.part" + dead + "_0"); // not a file
    // Three files removed, matching the three stale names.
    EXPECT_EQ(CurlDownloader::removeStaleTemporaryFiles(dir.path().toStdString()), 3);
    QStringList left = entries(dir.path());
    QStringList expected = kept;
    left.sort();
    expected.sort();
    EXPECT_EQ(left, expected);
    EXPECT_TRUE(QDir(dir.path() + "/.c127_0_0_1f7.jpg.part" + dead + "_0").exists());
    // A folder that does not exist gives a count of 0.
    EXPECT_EQ(CurlDownloader::removeStaleTemporaryFiles(dir.path().toStdString() + "/none"), 0);
}

} // namespace
