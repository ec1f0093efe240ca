/*
 * Replays the trails of a stored acquisition in two passes, started by one button.
 * `PlotWormTrails` draws each frame on Picture1 and keeps the trail strokes in a separate layer
 * that grows frame by frame. `ReplayTrails` then steps a `TrailReplay` over the training data,
 * updates the result labels, and can save Picture2 as a bitmap at each frame. The processing flag
 * held by the hooks is shared by both passes: a second click clears it, and each loop stops at its
 * next check. After every pause or dialog, the `HandlerGuard` is checked before any control is
 * touched, because the window may have closed.
 */
#include "app/results/ui/trail_replay_controller.h"

#include "app/results/trail_plot.h"
#include "app/results/trail_replay.h"
#include "app/results/ui/result_views.h"
#include "app/widgets/box_values.h"
#include "app/widgets/open_written.h"
#include "app/widgets/picture_box.h"
#include "formats/save_file.h"
#include "formats/text_lines.h"
#include "formats/training_file.h"

#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

namespace ui {

namespace {

// Colours are packed by `colourValue` into the int form that the picture calls take.
constexpr int kWhite = colourValue(255, 255, 255);
constexpr int kProgressGray = colourValue(128, 128, 128);
// The progress bar runs over the frames of a stored acquisition.
constexpr double kProgressFrames = 300.0;

// The trails of frames 1 .. f kept apart from the picture, so that a frame draws only its own
// steps and not every step since frame 1 again.
class TrailLayer {
public:
    // The layer matches the picture's backing size and starts fully transparent, so that only
    // strokes cover what lies beneath.
    explicit TrailLayer(const PictureBox* picture)
        : m_picture(picture), m_image(picture->backingSize(), QImage::Format_ARGB32_Premultiplied) {
        m_image.fill(Qt::transparent);
    }
    // Adds the steps of frames up to f that are not in the layer yet.
    void extendTo(const results::TrailPlot& plot, std::int32_t f) {
        // A frame at or before the last one drawn adds nothing; the layer never removes strokes.
        if (f <= m_frame)
            return;
        const auto all = plot.strokesUpTo(f);
        // The strokes up to the frame already drawn are taken as the leading part of those up to
        // `f`, so only the rest is painted. For example, with 10 strokes up to frame 3 and 14 up
        // to frame 5, `extendTo(plot, 5)` after frame 3 paints strokes 10 to 13.
        const auto drawn = plot.strokesUpTo(m_frame).size();
        QPainter painter(&m_image);
        for (const results::PlotStroke& s : all.subspan(drawn)) {
            painter.setPen(QPen(toQColor(s.color), m_picture->drawWidth()));
            painter.drawLine(m_picture->toBacking(s.x1, s.y1), m_picture->toBacking(s.x2, s.y2));
        }
        m_frame = f;
    }
    // Composites the whole layer onto the picture's image and asks for a repaint, so the trails
    // sit above whatever background the frame has just drawn.
    void drawOver(PictureBox* picture) const {
        QPainter painter(&picture->image());
        painter.drawImage(0, 0, m_image);
        picture->update();
    }

private:
    // Used only for size, pen width and coordinate mapping; the picture has to outlive the layer.
    const PictureBox* m_picture;
    QImage m_image;
    // The last frame whose strokes are in the layer; 0 means none yet.
    std::int32_t m_frame = 0;
};

} // namespace

TrailReplayController::TrailReplayController(const TrailReplayControls& controls,
                                             platform::Services services, const Lifetime& window,
                                             TrailReplayHooks hooks, QObject* parent)
    : QObject(parent), m_c(controls), m_services(std::move(services)),
      m_life(Lifetime::childOf(window)), m_hooks(std::move(hooks)) {
    connect(m_c.cmd_wormtrails, &QPushButton::clicked, this,
            &TrailReplayController::cmdWormTrailsClick);
    connect(m_c.cmd_exportbmp, &QPushButton::clicked, this,
            &TrailReplayController::cmdExportBmpClick);
}

TrailReplayController::~TrailReplayController() {
    // Ends the lifetime derived from the window, which the `HandlerGuard`s of this controller are
    // built on.
    m_life.end();
}

// Shows "-" during a run, whereas `clearResults` empties the labels and also wipes both pictures
// and hides the export button.
void TrailReplayController::setLabelsToDash() {
    for (QLabel* label : {m_c.lbl_speed, m_c.lbl_distance, m_c.lbl_turnings, m_c.lbl_particle})
        label->setText(QStringLiteral("-"));
}

void TrailReplayController::clearResults() {
    for (QLabel* label : {m_c.lbl_speed, m_c.lbl_distance, m_c.lbl_turnings, m_c.lbl_particle})
        label->clear();
    for (PictureBox* picture : {m_c.Picture2, m_c.Picture3}) {
        picture->clearPicture();
        picture->setBackColor(kWhite);
        picture->cls();
    }
    m_c.cmd_exportbmp->hide();
}

void TrailReplayController::drawProgress(std::int32_t frame) {
    // Fills a gray bar from 0 to `frame` on a scale of `kProgressFrames`, so frame 150 fills half
    // of it.
    m_c.Picture_progress->box(0.0, 0.0, frame, 10.0, kProgressGray, true);
}

void TrailReplayController::cmdWormTrailsClick() {
    // The batch poll goes off; a batch that it followed ends with it rather than run on unseen.
    if (m_hooks.endBatch)
        m_hooks.endBatch();
    // The acquisition timer is stopped before anything else, even when this click only stops a
    // running plot.
    m_c.Timeracq->stop();
    HandlerGuard guard(m_life, "PlotResults");
    // A click while the plot or the replay runs ends it at its next frame.
    if (!guard.entered() || m_hooks.processing()) {
        m_hooks.setProcessing(false);
        return;
    }
    setLabelsToDash();
    m_c.cmd_exportbmp->show();
    const PlotEnd plot = PlotWormTrails();
    // The replay runs only after a plot that went through every frame; on any other end the button
    // text was never changed, so nothing has to be restored.
    if (plot != PlotEnd::Done || !guard.alive())
        return;
    // The text is restored only if the window is still alive after the replay.
    m_c.cmd_wormtrails->setText(QStringLiteral("Calculating Results"));
    PictureBox* p2 = m_c.Picture2;
    p2->setScale(0.0, 0.0, 1600.0, 1200.0);
    p2->clearPicture();
    p2->cls();
    ReplayTrails();
    if (!guard.alive())
        return;
    m_c.cmd_wormtrails->setText(QStringLiteral("Plot Results"));
}

TrailReplayController::PlotEnd TrailReplayController::PlotWormTrails() {
    HandlerGuard guard(m_life);
    const bool idMarks = m_c.mn_idmark->isChecked();
    const bool white = m_c.chk_white->isChecked();
    PictureBox* p1 = m_c.Picture1;
    // On a white background the plate outline is drawn once and kept as the picture, which each
    // frame's `cls` starts again from.
    if (white) {
        p1->clearPicture();
        p1->setBackColor(kWhite);
        p1->setScale(0.0, 0.0, 1600.0, 1200.0);
        p1->cls();
        m_hooks.drawPlateOutline();
        p1->keepAsPicture(); // what every frame starts from
        p1->show();
    }
    m_c.Picture_progress->setScale(0.0, 0.0, kProgressFrames, 10.0);
    m_c.Picture_progress->cls();
    m_c.Picture_progress->show();
    // Set before loading, so a click during the plot stops it.
    m_hooks.setProcessing(true);
    m_c.label_frame->setText(QStringLiteral("1"));

    const std::string folder = m_hooks.acquisitionFolder().toStdString();
    const results::TrailPlot plot = results::loadTrailPlot(folder, m_hooks.singleAnimal());
    if (!plot.ok) {
        // The flag is cleared, so that the next command starts at once.
        m_hooks.setProcessing(false);
        m_services.dialogs->message(fromStd(plot.message));
        // A closed window is reported as Closed even on failure, so the caller does not touch its
        // controls.
        return guard.alive() ? PlotEnd::Failed : PlotEnd::Closed;
    }
    results::PlotOptions options;
    options.acqFolder = folder;
    options.deviceAddress = m_c.txt_ip1->text().toStdString();
    options.whiteBackground = white;
    options.idMarks = idMarks;
    TrailLayer layer(p1);
    for (const std::int32_t f : plot.frames) {
        drawProgress(f);
        const results::PlotFrame frame = results::plotFrame(plot, f, options);
        if (frame.drawn) {
            // A frame either shows its camera image through the hook or is cleared, and then gets
            // the accumulated trail layer drawn over it.
            if (frame.showImage)
                m_hooks.showImage(fromStd(frame.imagePath));
            else
                p1->cls();
            // The hook may have let the window close, so it is checked before Picture1 is drawn
            // on.
            if (!guard.alive())
                return PlotEnd::Closed;
            layer.extendTo(plot, f);
            layer.drawOver(p1);
            for (const results::PlotLabel& label : frame.labels)
                p1->printText(label.x, label.y, fromStd(label.text), label.color);
        }
        m_services.clock->pause(kPlotFramePauseMs);
        if (!guard.alive())
            return PlotEnd::Closed;
        // The flag is read after the pause, so a click made during the pause ends the plot before
        // the next frame.
        if (!m_hooks.processing())
            return PlotEnd::Stopped;
    }
    m_c.Label_rotation->setText(QStringLiteral("Rotation Index"));
    // The processing flag stays set on completion; `ReplayTrails` sets it again and clears it at
    // its end.
    return PlotEnd::Done;
}

void TrailReplayController::failReplay(const QString& message) {
    // Cleared before the message is shown, so the next click starts a new run instead of stopping
    // this one.
    m_hooks.setProcessing(false);
    m_services.dialogs->message(message);
}

void TrailReplayController::ReplayTrails() {
    HandlerGuard guard(m_life);
    PictureBox* progress = m_c.Picture_progress;
    progress->setScale(0.0, 0.0, kProgressFrames, 10.0);
    progress->cls();
    progress->show();
    m_hooks.setProcessing(true);

    const QString folder = m_hooks.acquisitionFolder();
    const std::string folderText = folder.toStdString();
    // An empty folder or a folder without a training file stops the replay before any drawing.
    if (folder.isEmpty() || !formats::fileExists(formats::trainingPath(folderText))) {
        failReplay(QString::fromLatin1(results::kTrainingNotFoundMessage));
        return;
    }
    const QString bmpFolder =
        QDir(folder).filePath(QString::fromLatin1(results::kReplayBitmapFolder));
    if (m_c.chk_bmp->isChecked())
        QDir().mkpath(bmpFolder);
    m_hooks.loadTraining(folder);
    if (!guard.alive())
        return;
    results::ReplaySetup setup =
        results::prepareReplay(folderText,
                               {m_c.txt_x1->text().toStdString(), m_c.txt_x2->text().toStdString(),
                                m_c.txt_y1->text().toStdString(), m_c.txt_y2->text().toStdString(),
                                m_c.txt_psize->text().toStdString()},
                               m_hooks.singleAnimal());
    // The plate size reset to 35 is written back even when the setup then fails.
    if (setup.plateSizeReplaced)
        m_c.txt_psize->setText(QStringLiteral("35"));
    if (!setup.ok) {
        failReplay(fromStd(setup.message));
        return;
    }
    m_c.label_frame->setText(QStringLiteral("1"));

    results::TrailReplay replay(std::move(setup.trailsText), setup.settings);
    PictureBox* p2 = m_c.Picture2;
    // Runs until the replay stops running or a click clears the processing flag. In both cases the
    // histogram below is drawn from the replay as it stands.
    while (replay.status() == results::TrailReplay::Status::Running && m_hooks.processing()) {
        const results::ReplayFrame frame = replay.next();
        if (frame.summary) {
            drawProgress(frame.frame);
            m_c.lbl_particle->setText(fromStd(frame.particleText));
            m_c.lbl_particle->repaint();
            // When a distance text is present, the turnings and speed texts are taken to be
            // present too, and are dereferenced without a check.
            if (frame.distanceText) {
                m_c.lbl_distance->setText(fromStd(*frame.distanceText));
                m_c.lbl_turnings->setText(fromStd(*frame.turningsText));
                m_c.lbl_speed->setText(fromStd(*frame.speedText));
            }
        }
        m_c.txt_nfile->setText(QString::number(frame.frame));
        m_c.txt_nfile->repaint();
        // The option is read at every frame: ticking it during a replay takes effect at once.
        if (frame.hasMovement() && m_c.chk_bmp->isChecked()) {
            // Strokes are drawn on Picture2 only when a bitmap is being saved, so the saved
            // picture shows the moves up to that frame.
            for (const results::PlotStroke& s : frame.moves)
                p2->line(s.x1, s.y1, s.x2, s.y2, s.color);
            QDir().mkpath(bmpFolder);
            const std::string path = results::replayBitmapPath(folderText, frame.frame);
            if (const std::string error = saveBitmap(p2, path); !error.empty()) {
                failReplay(QString::fromLatin1(results::kReplayErrorMessage) +
                           QStringLiteral("\n") + fromStd(error));
                return;
            }
        }
        // Checked before the pause, so a failure is reported at once rather than after another
        // frame's delay.
        if (replay.status() == results::TrailReplay::Status::Failed)
            break;
        m_services.clock->pause(kReplayFramePauseMs);
        if (!guard.alive())
            return;
    }
    if (replay.status() == results::TrailReplay::Status::Failed) {
        failReplay(fromStd(replay.error() + "\n" + replay.detail()));
        return;
    }
    DrawHistogram(m_c.Picture3, replay.histogram());
    m_hooks.setProcessing(false);
}

// Encodes the picture as BMP in memory and writes it with `saveFileAtomic`; returns empty on
// success, or a message saying whether encoding or writing failed.
std::string TrailReplayController::saveBitmap(const PictureBox* picture, const std::string& path) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture->image().save(&buffer, "BMP"))
        return "the picture " + path + " could not be made";
    const std::string error =
        formats::saveFileAtomic(path, std::string_view(bytes.constData(), bytes.size()));
    return error.empty() ? error : "the picture could not be written: " + error;
}

void TrailReplayController::cmdExportBmpClick() {
    HandlerGuard guard(m_life);
    const QString folder = m_hooks.acquisitionFolder();
    // Without an acquisition folder there is nothing to name the file after, so nothing is
    // exported.
    if (folder.isEmpty())
        return;
    const results::PictureExport exported = results::pictureExportFor(
        folder.toStdString(), m_c.txt_filepj->text().toStdString(), m_c.chk_white->isChecked());
    PictureBox* p1 = m_c.Picture1;
    // The caption is printed onto Picture1 itself, so it stays in the picture after the export.
    p1->printText(0.0, 0.0, fromStd(exported.caption), exported.textColor, kExportCaptionPixels);
    if (const std::string error = saveBitmap(p1, exported.path); !error.empty()) {
        m_services.dialogs->message(fromStd(error));
        return;
    }
    // After the 100 ms pause the window may be gone, so the guard is checked before opening the
    // written picture.
    m_services.clock->pause(100);
    if (!guard.alive())
        return;
    openWritten(m_services, QStringLiteral("Picture"), fromStd(exported.path));
}

} // namespace ui
