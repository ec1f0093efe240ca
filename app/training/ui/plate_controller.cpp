/*
 * Shows the plate preview in Picture1 and draws over it the plate outline from the four coordinate
 * boxes, plus a blue square at each pick. The slider and the four nudge buttons rewrite those
 * boxes and then redraw. `ShowImage` records the file bytes, the source rectangle and the picture
 * key, so that `RedrawPlateOverlay` can redraw only the overlay when the preview file is
 * unchanged. A focus-out of the plate-size box is watched, and a value out of range is reset to 35
 * with one message.
 */
#include "app/training/ui/plate_controller.h"

#include "app/training/plate_overlay.h"
#include "app/widgets/background_work.h"
#include "app/widgets/box_values.h"
#include "app/widgets/picture_box.h"
#include "formats/frame_names.h"
#include "formats/regular_file.h"

#include <QDir>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <memory>

namespace ui {

namespace {

constexpr int kRed = colourValue(255, 0, 0);
constexpr int kBlue = colourValue(0, 0, 255);
constexpr int kBlack = colourValue(0, 0, 0);

} // namespace

PlateController::PlateController(const PlateControls& controls, platform::Services services,
                                 const Lifetime& window, PlateHooks hooks, QObject* parent)
    : QObject(parent), m_c(controls), m_services(std::move(services)),
      m_life(Lifetime::childOf(window)), m_hooks(std::move(hooks)) {
    // Fires on any value change, including `setValue` from `syncSlider`; `ResizePlateFromSlider`
    // ignores changes while its page is hidden.
    connect(m_c.HScroll_plate, &QScrollBar::valueChanged, this,
            &PlateController::ResizePlateFromSlider);
    connect(m_c.cmd_offset_left, &QPushButton::clicked, this, &PlateController::cmdOffsetLeftClick);
    connect(m_c.cmd_offset_right, &QPushButton::clicked, this,
            &PlateController::cmdOffsetRightClick);
    connect(m_c.cmd_offset_down, &QPushButton::clicked, this, &PlateController::cmdOffsetDownClick);
    connect(m_c.cmd_offset_up, &QPushButton::clicked, this, &PlateController::cmdOffsetUpClick);
    m_c.txt_psize->installEventFilter(this);
}

bool PlateController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_c.txt_psize && event->type() == QEvent::FocusOut)
        txtPsizeLostFocus();
    // The event is always passed on; the filter only watches for the focus-out.
    return QObject::eventFilter(watched, event);
}

bool PlateController::ShowImage(const QString& file) {
    m_c.Picture1->hide();
    // The source rectangle is the whole frame at either camera resolution, full 1600x1200 or
    // 640x480.
    const QRect source = m_hooks.fullResolution() ? QRect(0, 0, 1600, 1200) : QRect(0, 0, 640, 480);
    // The bytes are read before the picture: a file replaced meanwhile differs from them later,
    // and is then decoded again.
    m_shown = {};
    std::string bytes, error;
    const bool read = formats::readRegularFile(file.toStdString(), bytes, error);
    if (!m_c.Picture1->loadPicture(file, source))
        return false;
    // Recorded only when both the read and the load succeed; the key, rectangle and bytes together
    // identify what is on screen.
    if (read)
        m_shown = {m_c.Picture1->pictureKey(), source, std::move(bytes)};
    return true;
}

void PlateController::ShowImageBesideWindow(const QString& file, std::function<bool()> wanted,
                                            std::function<void(bool)> shown) {
    PictureBox* picture = m_c.Picture1;
    const QRect source = m_hooks.fullResolution() ? QRect(0, 0, 1600, 1200) : QRect(0, 0, 640, 480);
    // The watcher belongs to the picture: a read whose picture is gone is dropped.
    runBeside(
        picture,
        [file, source, backing = picture->image()] {
            return PictureBox::preparePicture(file, source, backing);
        },
        [picture, life = std::make_shared<HandlerGuard>(m_life), wanted = std::move(wanted),
         shown = std::move(shown)](PictureBox::PreparedPicture prepared) {
            // A result is dropped if the window has closed or the caller no longer wants it;
            // `shown` hears whether the picture was put up.
            if (!life->alive() || (wanted && !wanted()))
                return;
            const bool ok = prepared.ok && picture->showPrepared(std::move(prepared));
            if (shown)
                shown(ok);
        });
}

bool PlateController::DrawPlateOverlay() {
    return DrawPlateOverlayOf(
        QDir(m_services.programFolder).filePath(QString::fromLatin1(formats::kPreviewFileName)));
}

// Shows a message when the preview cannot be drawn, for callers that need the user told.
bool PlateController::DrawPreviewOrSay() {
    if (DrawPlateOverlay())
        return true;
    m_services.dialogs->message(QStringLiteral("error acquisition"));
    return false;
}

bool PlateController::RedrawPlateOverlay() {
    PictureBox* pic = m_c.Picture1;
    const QRect source = m_hooks.fullResolution() ? QRect(0, 0, 1600, 1200) : QRect(0, 0, 640, 480);
    const QString preview =
        QDir(m_services.programFolder).filePath(QString::fromLatin1(formats::kPreviewFileName));
    std::string bytes, error;
    // Reuses the picture only when something was recorded, the picture still has the same key and
    // rectangle, and the preview file reads back byte for byte the same. Anything else, including
    // an unreadable file, means a full redraw with decoding.
    if (m_shown.key == 0 || pic->pictureKey() != m_shown.key || m_shown.source != source ||
        !formats::readRegularFile(preview.toStdString(), bytes, error) || bytes != m_shown.bytes)
        return DrawPlateOverlay();
    // Clears back and draws the overlay again, without loading the image again.
    pic->cls();
    pic->setScale(0.0, 0.0, 1600.0, 1200.0);
    pic->show();
    drawOverlay();
    return true;
}

bool PlateController::DrawPlateOverlayOf(const QString& file) {
    if (!ShowImage(file))
        return false;
    drawOverlay();
    return true;
}

void PlateController::drawOverlay() {
    drawOutline(kRed, 1);
    PictureBox* pic = m_c.Picture1;
    if (m_picks.count > 0) {
        const int b = training::wholeValue(m_c.txt_npix->text().toStdString());
        // Never reads past the stored x coordinates, even when `count` is larger.
        const int count = std::min<int>(m_picks.count, static_cast<int>(m_picks.x.size()));
        for (int k = 0; k < count; ++k) {
            // Each square is placed from the pick coordinates and the value of the pixel box.
            const auto s = training::targetSquare(m_picks.x[k], m_picks.y[k], b);
            pic->box(s.left, s.top, s.right, s.bottom, kBlue);
        }
    }
    pic->update();
}

void PlateController::DrawPlateOutline() {
    // Without an image under it the outline is black and two units wide.
    drawOutline(kBlack, 2);
}

// Sets points only at the left and right end of each outline row; the draw width is set back to 1
// afterwards, so later drawing is unaffected.
void PlateController::drawOutline(int colour, int width) {
    PictureBox* pic = m_c.Picture1;
    const int x1 = training::wholeValue(m_c.txt_x1->text().toStdString());
    const int x2 = training::wholeValue(m_c.txt_x2->text().toStdString());
    const int y1 = training::wholeValue(m_c.txt_y1->text().toStdString());
    const int y2 = training::wholeValue(m_c.txt_y2->text().toStdString());
    pic->setDrawWidth(width);
    for (const training::OutlineRow& row : training::plateOutlineRows(x1, x2, y1, y2)) {
        pic->pset(row.left, row.y, colour);
        pic->pset(row.right, row.y, colour);
    }
    pic->setDrawWidth(1);
    pic->update();
}

void PlateController::syncSlider() {
    // The range is set before the value, because a scroll bar clamps its value to its current
    // range.
    m_c.HScroll_plate->setMaximum(training::kSliderMaximum);
    m_c.HScroll_plate->setMinimum(training::kSliderMinimum);
    m_c.HScroll_plate->setValue(training::sliderValueFor(
        {numberIn(m_c.txt_x1), numberIn(m_c.txt_x2), numberIn(m_c.txt_y1), numberIn(m_c.txt_y2)}));
}

void PlateController::ResizePlateFromSlider() {
    if (!m_hooks.pageShown())
        return;
    // Resizes the rectangle around its centre to the slider value, writes all four boxes, then
    // redraws from the preview file.
    const training::PlateRect rect = training::resizeAroundCentre(
        {numberIn(m_c.txt_x1), numberIn(m_c.txt_x2), numberIn(m_c.txt_y1), numberIn(m_c.txt_y2)},
        m_c.HScroll_plate->value());
    m_c.txt_x1->setText(numberText(rect.x1));
    m_c.txt_x2->setText(numberText(rect.x2));
    m_c.txt_y1->setText(numberText(rect.y1));
    m_c.txt_y2->setText(numberText(rect.y2));
    DrawPlateOverlay();
}

namespace {
void nudge(const PlateControls& c, training::Nudge direction) {
    training::PlateRect rect{numberIn(c.txt_x1), numberIn(c.txt_x2), numberIn(c.txt_y1),
                             numberIn(c.txt_y2)};
    // When the rectangle cannot move, the boxes are left as they are.
    if (!training::nudgeRect(rect, direction))
        return;
    // Only the boxes of the axis that moved are rewritten.
    if (direction == training::Nudge::Left || direction == training::Nudge::Right) {
        c.txt_x1->setText(numberText(rect.x1));
        c.txt_x2->setText(numberText(rect.x2));
    } else {
        c.txt_y1->setText(numberText(rect.y1));
        c.txt_y2->setText(numberText(rect.y2));
    }
}
} // namespace

void PlateController::cmdOffsetLeftClick() {
    nudge(m_c, training::Nudge::Left);
    // Each button redraws with a full reload of the preview, even when nothing moved.
    DrawPlateOverlay();
}
void PlateController::cmdOffsetRightClick() {
    nudge(m_c, training::Nudge::Right);
    DrawPlateOverlay();
}
void PlateController::cmdOffsetDownClick() {
    nudge(m_c, training::Nudge::Up);
    DrawPlateOverlay();
}
void PlateController::cmdOffsetUpClick() {
    nudge(m_c, training::Nudge::Down);
    DrawPlateOverlay();
}

void PlateController::txtPsizeLostFocus() {
    if (training::plateSizeAccepted(numberIn(m_c.txt_psize)))
        return;
    // The message box takes the focus from the box: that focus-out is the same change, and
    // gets no second message.
    HandlerGuard guard(m_life, "txtPsizeLostFocus");
    if (!guard.entered())
        return;
    m_services.dialogs->message(QStringLiteral("invalid Analisis Area value [10-60]"));
    // The window may close while the message is open, so the box is reset to 35 only if it is
    // still alive.
    if (!guard.alive())
        return;
    m_c.txt_psize->setText(QStringLiteral("35"));
}

} // namespace ui
