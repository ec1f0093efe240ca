/*
 * Runs the training workbench: a press over the picture stores the rounded pointer position, and a
 * left click asks training::pickTrainingTarget whether to add a pick, which is then drawn as a red
 * box with its number. The pick list lives in PlateController, and cmd_clear opens it (count 0) or
 * closes it (count -1); cmd_detect chooses measuring, testing or asking for more picks from that
 * count. MeasureTargets turns the preview into gray pixels, measures the picks, writes the
 * descriptor, the limit boxes and the training file, and draws the results. TestTraining runs its
 * checks, saves the training, removes earlier output, runs two programs in turn and draws their
 * detections. Each handler holds a HandlerGuard on this controller's Lifetime, a child of the
 * window's, and stops once the guard reports it gone after a dialog or a wait.
 */
#include "app/training/ui/training_controller.h"

#include "app/device/names.h"
#include "app/device/training_boxes.h"
#include "app/training/target_picking.h"
#include "app/training/training_test.h"
#include "app/training/ui/plate_controller.h"
#include "app/widgets/box_values.h"
#include "app/widgets/picture_box.h"
#include "formats/numbers.h"
#include "formats/save_file.h"
#include "formats/training_file.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <optional>
#include <vector>

namespace ui {

namespace {
// Red marks picks and measurement results; test detections are drawn in blue (kBlue below).
constexpr int kRed = colourValue(255, 0, 0);

// A training the boxes could not be saved as, with what could not be written.
QString trainingNotSaved(const QString& unwritten) {
    return QStringLiteral("The training could not be saved in the program folder.\n") + unwritten;
}
} // namespace

TrainingController::TrainingController(const TrainingControls& controls, PlateController& plate,
                                       platform::Services services, const Lifetime& window,
                                       TrainingHooks hooks, QObject* parent)
    : QObject(parent), m_c(controls), m_plate(plate), m_services(std::move(services)),
      m_life(Lifetime::childOf(window)), m_hooks(std::move(hooks)) {
    connect(m_c.Picture1, &PictureBox::mousePressed, this,
            [this](double x, double y, Qt::MouseButton button) {
                // The position is stored first so that PickTrainingTarget reads the point just
                // pressed, not the previous one.
                StorePointerPosition(x, y);
                // Only a click of the left button picks; every press moves the pointer.
                if (button == Qt::LeftButton)
                    PickTrainingTarget();
            });
    connect(m_c.cmd_clear, &QPushButton::clicked, this, &TrainingController::cmdClearClick);
    connect(m_c.cmd_detect, &QPushButton::clicked, this, &TrainingController::cmdDetectClick);
}

void TrainingController::StorePointerPosition(double x, double y) {
    m_pointerX = static_cast<int>(formats::roundHalfEven(x));
    m_pointerY = static_cast<int>(formats::roundHalfEven(y));
}

void TrainingController::PickTrainingTarget() {
    training::PickList& picks = m_plate.pickedTargets();
    const training::PickCircle circle =
        training::pickCircle(m_c.txt_x1->text().toStdString(), m_c.txt_x2->text().toStdString(),
                             m_c.txt_y1->text().toStdString(), m_c.txt_y2->text().toStdString(),
                             m_c.txt_npix->text().toStdString());
    // Any outcome other than Accepted leaves the picture untouched.
    if (training::pickTrainingTarget(picks, m_hooks.pageState(), circle, m_pointerX, m_pointerY) !=
        training::PickOutcome::Accepted)
        return;
    const double half = circle.halfBox;
    PictureBox* pic = m_c.Picture1;
    // The box has side 2 * half, centred on the pointer, and its number sits up and left by twice
    // that half plus 5: half 10 at (100, 100) gives a box from 90 to 110 and the text at (75, 75).
    // The text is what pickNumberText makes of the list's count.
    pic->box(m_pointerX - half, m_pointerY - half, m_pointerX + half, m_pointerY + half, kRed);
    const double b = 2.0 * half;
    pic->printText(m_pointerX - b - 5, m_pointerY - b - 5,
                   fromStd(training::pickNumberText(picks.count)), kRed, 20);
    pic->update();
}

void TrainingController::cmdClearClick() {
    HandlerGuard guard(m_life, "cmdClearClick");
    if (!guard.entered())
        return;
    if (m_plate.TargetCount() == -1) {
        // Each dialog runs its own event loop, so the guard is checked after it before anything is
        // changed.
        if (!m_services.dialogs->question(QStringLiteral("Start New training?"),
                                          platform::QuestionButtons::YesNoCancel) ||
            !guard.alive())
            return;
        m_services.dialogs->message(QStringLiteral("Click 5 to 10 representative worms"));
        if (!guard.alive())
            return;
        m_plate.setTargetCount(0);
        m_c.lbl_last_training->setText(QStringLiteral("[ Now ]"));
        m_c.cmd_detect->setText(QStringLiteral("APPLY"));
        m_c.cmd_clear->setText(QStringLiteral("Cancel"));
        m_plate.DrawPlateOverlay(); // the marks of an earlier pick list go
        // cmd_focus exists only in the acquisition window; it stays disabled while a pick list is
        // open.
        if (m_c.cmd_focus)
            m_c.cmd_focus->setEnabled(false);
        return;
    }
    // Any count other than -1 (an open list, 0 to 10 picks) closes the list: with the count at -1
    // no entry is valid, so the redraw shows the preview and plate without pick marks.
    m_plate.setTargetCount(-1);
    m_c.cmd_detect->setText(QStringLiteral("TEST TRAINING"));
    m_c.cmd_clear->setText(QStringLiteral("New"));
    m_plate.DrawPlateOverlay();
    if (m_c.cmd_focus)
        m_c.cmd_focus->setEnabled(true);
}

void TrainingController::cmdDetectClick() {
    // The switch has no default, so a value not listed here does nothing.
    switch (training::detectAction(m_plate.TargetCount())) {
    case training::DetectAction::Measure:
        MeasureTargets();
        return;
    case training::DetectAction::Test:
        TestTraining();
        return;
    case training::DetectAction::AskForMore:
        m_services.dialogs->message(QString::fromLatin1(training::kMoreTargetsMessage));
        return;
    }
}

void TrainingController::MeasureTargets() {
    HandlerGuard guard(m_life, "MeasureTargets");
    if (!guard.entered())
        return;
    // Measured on the plain preview in frame pixels, whatever the window's size: the marks of an
    // earlier click never enter the measurement.
    if (!m_hooks.showPreview()) {
        m_services.dialogs->message(QStringLiteral("No preview to measure: take a preview first"));
        return;
    }
    PictureBox* pic = m_c.Picture1;
    const QImage& image = pic->image();
    // Row-major gray copy, index y * width + x: in a 1600-wide image, pixel (3, 2) lands at 3203.
    std::vector<std::uint8_t> gray(static_cast<std::size_t>(image.width()) * image.height());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            gray[static_cast<std::size_t>(y) * image.width() + x] = static_cast<std::uint8_t>(
                device::GrayFromColor(fromQColor(image.pixelColor(x, y))));
    // The measurement gets the pick list, the npix box text and which window asks.
    const training::MeasurementResult result =
        training::measureTargets({image.width(), image.height(), gray}, m_plate.pickedTargets(),
                                 m_c.txt_npix->text().toStdString(), m_hooks.window);
    if (!result.ok) {
        m_services.dialogs->message(fromStd(result.message));
        return;
    }
    // The descriptor first: when it cannot be written nothing else changes.
    const QString descriptor =
        QDir(m_services.programFolder)
            .filePath(QString::fromLatin1(training::descriptorFileName(m_hooks.window)));
    // An empty string means the descriptor was written; any other text is the error shown.
    const std::string error =
        formats::saveFileAtomic(descriptor.toStdString(), result.descriptorText);
    if (!error.empty()) {
        m_services.dialogs->message(fromStd(error));
        return;
    }
    // The limit boxes are filled before writeTrainingFile, because that hook writes the training
    // file from the boxes.
    const training::LimitTexts& t = result.texts;
    m_c.txt_pixmin->setText(fromStd(t.pixMin));
    m_c.txt_pixmax->setText(fromStd(t.pixMax));
    m_c.txt_umbralmin->setText(fromStd(t.contrastMin));
    m_c.txt_umbralmax->setText(fromStd(t.contrastMax));
    m_c.txt_lenmin->setText(fromStd(t.lenMin));
    m_c.txt_umbral_analisis->setText(fromStd(t.rangeMin));
    m_c.txt_lenmax->setText(fromStd(t.lenMax));
    m_c.txt_maxtravel->setText(fromStd(t.maxTravel));
    const QDate today = m_services.clock->now().date();
    m_c.lbl_last_training->setText(
        fromStd(training::lastTrainingCaption(today.year(), today.month(), today.day())));
    // A training file that could not be written is reported, but the marks are still drawn unless
    // the window went during the message.
    if (const QString unwritten = m_hooks.writeTrainingFile(); !unwritten.isEmpty()) {
        m_services.dialogs->message(trainingNotSaved(unwritten));
        if (!guard.alive())
            return;
    }
    for (const training::MarkPoint& p : result.darkPoints)
        pic->pset(p.x, p.y, kRed);
    for (const training::PickMark& m : result.marks) {
        pic->box(m.left, m.top, m.right, m.bottom, kRed);
        pic->printText(m.textX, m.textY, fromStd(m.text), kRed, 20);
    }
    pic->update();
    // The count is not reset here, so the next click of cmd_clear (now "OK") takes the closing
    // branch.
    m_c.cmd_clear->setText(QStringLiteral("OK"));
    // The note about skipped picks comes after the marks are drawn, so they are already visible
    // while it is read.
    if (!result.skippedNote.empty())
        m_services.dialogs->message(fromStd(result.skippedNote));
}

namespace {
constexpr int kBlue = colourValue(0, 0, 255);

// Argument order is kept.
QStringList qtArguments(const std::vector<std::string>& arguments) {
    QStringList out;
    for (const std::string& a : arguments)
        out << QString::fromStdString(a);
    return out;
}
} // namespace

void TrainingController::TestTraining() {
    HandlerGuard guard(m_life, "TestTraining");
    if (!guard.entered())
        return;
    // A null reloadFirstFrame means the preview as it is; a false answer ends the test without a
    // message.
    if (m_hooks.reloadFirstFrame && !m_hooks.reloadFirstFrame())
        return;
    if (!guard.alive())
        return;
    const std::string program = m_services.programFolder.toStdString();
    const std::string base = training::previewBase(program);
    if (!QFileInfo::exists(QString::fromStdString(base + ".jpg")))
        return; // no preview: nothing to test, nothing said
    // Earlier test files are removed only after every check passes, so a refused test leaves them
    // in place.
    if (!testMayRun(program, base))
        return;
    const std::optional<std::string> options = saveTestTraining(program, guard);
    if (!options)
        return;
    removeEarlierTestFiles();
    const training::ProgramCommand dravel = training::testDravelCommand(program, base);
    const training::ProgramCommand sirrex =
        training::testSirrexCommand(program, base, *options, m_hooks.roundShape(), m_hooks.window);
    // Dravel runs first and redraws the preview meanwhile; Sirrex runs only when Dravel succeeded,
    // and the marks are drawn only when both did.
    if (!runTestProgram(dravel, /*redrawPreview=*/true, guard))
        return;
    if (!runTestProgram(sirrex, /*redrawPreview=*/false, guard))
        return;
    drawTestMarks();
}

bool TrainingController::testMayRun(const std::string& program, const std::string& base) {
    // The test reads what the finder writes beside the preview: a folder where the finder
    // writes elsewhere (into the parent's files) is refused.
    const std::string refusal =
        training::testFolderRefusal(program, training::finderOutputFolder(base + ".pgm"));
    if (!refusal.empty()) {
        m_services.dialogs->message(fromStd(refusal));
        return false;
    }
    // An empty option string means there is no pre-training to test with.
    if (formats::ReadTrainingOptions(program).empty()) {
        m_services.dialogs->message(QString::fromLatin1(training::kPreTrainingMissingMessage));
        return false;
    }
    // A box the finder would read as another number is named before anything is saved.
    if (const QString refused = device::trainingBoxesRefusal(
            device::trainingBoxTexts(m_c.Picture1->window()));
        !refused.isEmpty()) {
        m_services.dialogs->message(refused);
        return false;
    }
    return true;
}

std::optional<std::string> TrainingController::saveTestTraining(const std::string& program,
                                                                const HandlerGuard& guard) {
    // The test runs on the boxes as the operator sees them: they are saved first, so that the
    // training file and the boxes never disagree without a word.
    if (const QString unwritten = m_hooks.writeTrainingFile(); !unwritten.isEmpty()) {
        // The message is shown only while the window is still there; the test ends either way.
        if (guard.alive())
            m_services.dialogs->message(trainingNotSaved(unwritten));
        return std::nullopt;
    }
    if (!guard.alive())
        return std::nullopt;
    std::string optionsError;
    // The options are read again after the write, so they are those of the boxes just saved.
    const std::string options = formats::ReadTrainingOptions(program, &optionsError);
    if (options.empty()) {
        m_services.dialogs->message(QString::fromLatin1(training::kPreTrainingMissingMessage));
        return std::nullopt;
    }
    // A value the finder would refuse is named by its box before anything is started.
    const QString refused = device::trainingRefusal(fromStd(options));
    if (!refused.isEmpty()) {
        m_services.dialogs->message(refused);
        return std::nullopt;
    }
    return options;
}

void TrainingController::removeEarlierTestFiles() {
    // Nothing of an earlier test may be read or drawn: its conversion and both finder files go,
    // and its marks with them (the preview is drawn again under the plate outline, from the
    // picture already decoded when it is still the preview's, while the conversion runs).
    const QDir dir(m_services.programFolder);
    // A file that does not exist is simply not removed; the results of QFile::remove are not
    // checked.
    for (const char* name : {"preview.pgm", "xy_worms.bin", "xy_image.bin"})
        QFile::remove(dir.filePath(QString::fromLatin1(name)));
}

bool TrainingController::runTestProgram(const training::ProgramCommand& command, bool redrawPreview,
                                        const HandlerGuard& guard) {
    // Only the file name of the program appears in the messages below.
    const QString name = QFileInfo(QString::fromStdString(command.program)).fileName();
    // The program runs with a hidden window and the program folder as its working directory.
    const auto pid = m_services.launcher->start(
        QString::fromStdString(command.program), qtArguments(command.arguments),
        m_services.programFolder, platform::WindowStyle::Hidden);
    if (!pid) {
        m_services.dialogs->message(name + QStringLiteral(" could not be started"));
        return false;
    }
    // The redraw happens after the start, while the program is already running.
    if (redrawPreview)
        m_plate.RedrawPlateOverlay();
    // Each program is waited for, events running meanwhile, in steps short beside the
    // program's own time so that its end is seen at once.
    for (int waited = 0; waited < kTestProgramMs && m_services.launcher->isRunning(*pid);
         waited += kTestPollMs) {
        m_services.clock->pause(kTestPollMs);
        // When the window goes during a pause, the program is stopped and the test ends without a
        // message.
        if (!guard.alive()) {
            m_services.launcher->stop(*pid);
            return false;
        }
    }
    // Still running after the last pause counts as a time-out.
    if (m_services.launcher->isRunning(*pid)) {
        m_services.launcher->stop(*pid);
        m_services.dialogs->message(name + QStringLiteral(" did not finish the preview in time"));
        return false;
    }
    // How it failed, in its own words (the first line of its error output).
    const auto end = m_services.launcher->programEnd(*pid);
    if (end && end->status != 0) {
        m_services.dialogs->message(
            name + QStringLiteral(" failed on the preview (status ") +
            QString::number(end->status) + QStringLiteral(")") +
            (end->errorLine.isEmpty() ? QString() : QStringLiteral(": ") + end->errorLine));
        return false;
    }
    return true;
}

void TrainingController::drawTestMarks() {
    const auto positions = training::readTestPositionsFile(
        QDir(m_services.programFolder).filePath(QStringLiteral("xy_worms.bin")).toStdString(),
        m_hooks.window);
    // Without a positions file nothing is drawn and nothing is said.
    if (!positions)
        return;
    PictureBox* pic = m_c.Picture1;
    // The side of the marks comes from the npix box, as in the measurement.
    const int size = training::measureBoxSide(m_c.txt_npix->text().toStdString());
    for (const training::TestMark& mark :
         training::testMarks(*positions, size, m_hooks.window, m_hooks.roundShape())) {
        // Only Square marks get a box; every mark draws its lines, and only numbered marks get
        // their text.
        if (mark.kind == training::TestMark::Kind::Square)
            pic->box(mark.left, mark.top, mark.left + mark.size, mark.top + mark.size, kBlue);
        for (const training::MarkLine& l : mark.lines)
            pic->markLine(l.x1, l.y1, l.x2, l.y2, kBlue);
        if (mark.numbered)
            pic->printText(mark.textX, mark.textY, fromStd(mark.text), kBlue, 16);
    }
    pic->update();
}

} // namespace ui
