// Loading a stored acquisition in the reanalysis window, as the operator's LOAD does, with a
// large position file (xy_worms.bin) whose analysis stops short of the acquisition's frames. A
// timer asks the window's event loop for a turn every 5 ms; the bench prints the longest
// interval between two turns from LOAD until "Partial results ..." is shown (a window that
// stalls for that long answers nothing meanwhile; the goal is at most 250 ms), how long the
// judgement took, and how far the process's peak memory rose. Writing the file is timed apart,
// and so is what reading it whole would cost, for comparison.
//
//   load_window_bench [MB ...]     (300 and 1200 unless given)

#include "app/widgets/window_registry.h"
#include "app/windows/ui/frm_training.h"
#include "formats/position_file.h"
#include "formats/regular_file.h"
#include "formats/training_file.h"
#include "platform/fakes/fake_services.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Intervals between the turns of a timer of 5 ms.
class GapMeter {
public:
    GapMeter() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { turn(); });
    }
    void start() {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    double longest() const { return m_longest; }

private:
    void turn() {
        const qint64 now = m_clock.nsecsElapsed();
        m_longest = std::max(m_longest, (now - m_last) / 1e6);
        m_last = now;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    double m_longest = 0;
};

// The process's peak resident memory starts again from what it holds now.
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The process's peak resident memory so far, in MB.
double peakMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

// A position file of about `megabytes` MB: blocks of 128 records each, their time marks rising
// over 86000 s of a day-long run (a large file holds several blocks a second). Its last time
// mark.
std::int32_t writePositionFile(const QString& path, int megabytes) {
    std::vector<formats::WormRecord> records(formats::MAX_NUMBER_OF_WORMS);
    for (std::size_t k = 0; k < records.size(); ++k) {
        records[k].number = static_cast<std::uint8_t>(k + 1);
        records[k].x = static_cast<std::uint16_t>(100 + 9 * k);
        records[k].y = 500;
        records[k].pixels = 60;
    }
    const std::uint64_t blockSize = formats::encodeBlock(0, records, true).size();
    const std::uint64_t blocks =
        std::max<std::uint64_t>(1, (static_cast<std::uint64_t>(megabytes) << 20) / blockSize);
    std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
    std::int32_t t = 0;
    for (std::uint64_t i = 0; i < blocks; ++i) {
        t = static_cast<std::int32_t>(i * 86000 / blocks);
        const auto block = formats::encodeBlock(t, records, i == 0);
        out.write(reinterpret_cast<const char*>(block.data()),
                  static_cast<std::streamsize>(block.size()));
    }
    return t;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

int runCase(const QString& program, int megabytes, FILE* report) {
    const QString acq = program + QStringLiteral("/default/run") + QString::number(megabytes);
    QDir().mkpath(acq + QStringLiteral("/img"));
    QElapsedTimer clock;
    clock.start();
    const std::int32_t analysed =
        writePositionFile(acq + QStringLiteral("/xy_worms.bin"), megabytes);
    const double writeMs = clock.nsecsElapsed() / 1e6;
    // Frames 0 and 1, and the run's last frame beyond the analysis, within a day-long run.
    QImage frame(160, 120, QImage::Format_Grayscale8);
    frame.fill(120);
    for (const std::int32_t n : {0, 1, analysed + 100})
        frame.save(acq + QStringLiteral("/img/c10_0_0_7f") + QString::number(n) +
                       QStringLiteral(".jpg"),
                   "JPG", 90);
    writeFile(acq + QStringLiteral("/rundata.dat"),
              "10.0.0.7\r\n" + acq.toUtf8() + "\r\n2026/01/15 10:30:00\r\n1440\r\n 0 \r\n");
    formats::writeTrainingFile(acq.toStdString(), formats::TrainingFile::defaults());

    ui::FrmTraining& window = ui::Windows::get<ui::FrmTraining>();
    auto& c = window.controls();
    window.show();
    c.txt_file->setText(acq + QStringLiteral("/img"));
    const QString expected = QStringLiteral("Partial results: the analysis reached frame ") +
                             QString::number(analysed) + QStringLiteral(" of ") +
                             QString::number(analysed + 100);
    // Nothing said before this load counts as its notice.
    c.lbl_messages->clear();
    resetPeak();
    const double peakBefore = peakMegabytes();
    GapMeter meter;
    QElapsedTimer judged;
    double judgedMs = -1;
    meter.start();
    QTimer::singleShot(20, &window, [&] {
        judged.start();
        c.cmd_load->click();
    });
    QElapsedTimer guard;
    guard.start();
    while (judgedMs < 0 && guard.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (judged.isValid() && c.lbl_messages->text() == expected)
            judgedMs = judged.nsecsElapsed() / 1e6;
    }
    // A few more turns after the notice, so that its own showing is measured too.
    QElapsedTimer after;
    after.start();
    while (after.elapsed() < 100)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    meter.stop();
    const double peakAfter = peakMegabytes();
    if (judgedMs < 0) {
        std::fprintf(stderr, "the notice never came; the window says \"%s\" (loaded: \"%s\")\n",
                     qPrintable(c.lbl_messages->text()), qPrintable(window.AcquisitionFolder()));
        return 1;
    }

    // For comparison: the file read whole and walked, as the window's thread once did.
    clock.restart();
    std::string bytes, error;
    formats::readRegularFile((acq + QStringLiteral("/xy_worms.bin")).toStdString(), bytes, error);
    const auto last = formats::lastBlockTimeMark(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    const double wholeMs = clock.nsecsElapsed() / 1e6;
    const std::size_t wholeSize = bytes.size();
    std::string().swap(bytes);

    std::fprintf(report, "xy_worms.bin of %d MB (%zu bytes, last block %d), written in %.0f ms\n",
                 megabytes, wholeSize, last.value_or(-1), writeMs);
    std::fprintf(report, "  longest interval of the window's event loop: %.1f ms (goal <= 250)\n",
                 meter.longest());
    std::fprintf(report, "  LOAD to \"Partial results\" shown: %.1f ms\n", judgedMs);
    std::fprintf(report, "  peak memory: %.0f MB before, %.0f MB after (+%.0f MB)\n", peakBefore,
                 peakAfter, peakAfter - peakBefore);
    std::fprintf(report, "  for comparison, the file read whole and walked: %.1f ms\n", wholeMs);
    QFile::remove(acq + QStringLiteral("/xy_worms.bin"));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::max(1, std::atoi(argv[i])));
    if (sizes.empty())
        sizes = {300, 1200};

    QTemporaryDir program;
    if (!program.isValid() ||
        !formats::writeTrainingFile(program.path().toStdString(), formats::TrainingFile::defaults())
             .empty()) {
        std::fprintf(stderr, "the program folder could not be made\n");
        return 1;
    }
    platform::fakes::FakeServices fakes;
    ui::Windows::setServices(fakes.services(program.path()));
    ui::Windows::registerWindow<ui::FrmTraining>();
    int failed = 0;
    for (const int megabytes : sizes)
        failed += runCase(program.path(), megabytes, stdout);
    const QStringList messages = fakes.dialogs->messages();
    if (!messages.isEmpty())
        std::fprintf(stderr, "messages: %s\n", qPrintable(messages.join(QStringLiteral(" | "))));
    ui::Windows::destroyAll();
    return failed;
}
