// Captions that fit their controls: the fit on single controls, and the program's windows drawn
// offscreen in a desktop-sized font at the design size and at 1600 x 1000.

#include "app/results/ui/report_frame_controller.h"
#include "app/widgets/caption_fit.h"

#include "app/device/ui/frm_about.h"
#include "app/device/ui/frm_init.h"
#include "app/widgets/clickable_label.h"
#include "app/widgets/picture_box.h"
#include "app/widgets/window_registry.h"
#include "app/windows/ui/frm_frontend.h"
#include "app/windows/ui/frm_training.h"
#include "platform/fakes/fake_services.h"
#include "tests/support/all_windows.h"
#include "tests/support/qt_application.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

using ui::captionsThatDoNotFit;
using ui::fitCaptions;
using ui::FrmFrontend;
using ui::Windows;

// Grabs of the windows go here, to be looked at.
const QString kGrabFolder = QStringLiteral("/tmp/captions");

// A common desktop font: the windows must fit it at the sizes the operator uses.
QFont desktopFont() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(11);
    return font;
}

// Widgets are made only once the application object exists. A widget that does not set its own
// font inherits the application font, so the controls made in each test start at the desktop size.
void useDesktopFont() {
    test_support::ensureApplication();
    QApplication::setFont(desktopFont());
}

// Five passes of the event queue, not a wait until it is empty. Events posted while an earlier
// pass runs are handled by a later pass, such as a resize, a layout request or a refit after a
// caption changes.
void settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// One line per miss, as name, text, needed width x height, then the width x height it has. No
// misses give an empty string, so comparing with "" prints every miss when a check fails.
std::string describe(const std::vector<ui::CaptionMiss>& misses) {
    std::string out;
    for (const auto& m : misses)
        out += m.name.toStdString() + " \"" + m.text.toStdString() + "\" needs " +
               std::to_string(m.needed) + "x" + std::to_string(m.neededHeight) + ", has " +
               std::to_string(m.available) + "x" + std::to_string(m.availableHeight) + "\n";
    return out;
}

// The same width check reckoned apart from the fit: the text's advance plus the control's own
// margins from the style's metrics.
std::string tooNarrow(const QWidget* root) {
    std::string out;
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        // Top-level windows and controls hidden under root take no part in the check.
        if (w->isWindow() || !w->isVisibleTo(root))
            continue;
        const QStyle* style = w->style();
        const QFontMetrics fm = w->fontMetrics();
        QString text;
        int margins = 0;
        int room = w->width();
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            // Wrapped text and pictures have no single line to measure, so those labels are
            // skipped. A label's room is its contents width less its margin on both sides.
            if (label->wordWrap() || !label->pixmap().isNull())
                continue;
            text = label->text();
            room = label->contentsRect().width() - 2 * label->margin();
        } else if (const auto* check = qobject_cast<const QCheckBox*>(w)) {
            text = check->text();
            // A check box draws its indicator and a gap before the text, so both are added to the
            // text's advance.
            margins = style->pixelMetric(QStyle::PM_IndicatorWidth) +
                      style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
        } else if (const auto* radio = qobject_cast<const QRadioButton*>(w)) {
            text = radio->text();
            margins = style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
                      style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing);
        } else if (const auto* button = qobject_cast<const QPushButton*>(w)) {
            text = button->text();
            // A push button needs its button margin and a frame width on each side.
            margins = style->pixelMetric(QStyle::PM_ButtonMargin) +
                      2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth);
        } else if (const auto* group = qobject_cast<const QGroupBox*>(w)) {
            text = group->title();
            // A group box title is allowed a fixed 16 pixels, not a style metric.
            margins = 16;
        } else if (const auto* edit = qobject_cast<const QLineEdit*>(w)) {
            text = edit->text();
            // A line edit needs its frame on both sides plus 4 pixels.
            margins = 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth) + 4;
        }
        // Controls of any other type never set text, so they fall out here along with empty
        // captions.
        if (text.isEmpty())
            continue;
        int widest = 0;
        // Text with newlines is measured by its widest line.
        for (const QString& line : text.split(QLatin1Char('\n')))
            widest = std::max(widest, fm.horizontalAdvance(line));
        // For example, a text advance of 50 and 19 for indicator and gap make 69. In a check box
        // 60 wide, that adds the line `name "text" 69 > 60`.
        if (widest + margins > room)
            out += w->objectName().toStdString() + " \"" + text.toStdString() + "\" " +
                   std::to_string(widest + margins) + " > " + std::to_string(room) + "\n";
    }
    return out;
}

// Visible controls that show text and lie over one another in the same frame.
std::string overlaps(const QWidget* root) {
    auto showsText = [](const QWidget* w) {
        // Line edits and combo boxes count even when hasCaption does not take them.
        return ui::hasCaption(w) || qobject_cast<const QLineEdit*>(w) ||
               qobject_cast<const QComboBox*>(w);
    };
    std::string out;
    const auto all = root->findChildren<QWidget*>();
    for (const QWidget* a : all) {
        if (a->isWindow() || !a->isVisibleTo(root) || !showsText(a))
            continue;
        for (const QWidget* b : all) {
            // Comparing pointers checks each pair once and never a control against itself. Only
            // siblings are compared, because geometry is in the parent's coordinates.
            if (b <= a || b->parentWidget() != a->parentWidget() || !b->isVisibleTo(root) ||
                !showsText(b))
                continue;
            // Neighbours whose edges meet after rounding share a pixel; that is no overlap.
            const QRect shared = a->geometry().intersected(b->geometry());
            // Two controls at 0,0 100x20 and 98,0 100x20 share a 2 x 20 rectangle, and that is
            // reported.
            if (shared.width() > 1 && shared.height() > 1)
                out += a->objectName().toStdString() + " / " + b->objectName().toStdString() + "\n";
        }
    }
    return out;
}

// Visible captions in a font smaller than the operator can read.
std::string tooSmall(const QWidget* root) {
    constexpr int kLegiblePixels = 8;
    std::string out;
    // The root starts the list, so its own font is checked too when it has a caption.
    QList<const QWidget*> controls{root};
    for (const QWidget* w : root->findChildren<QWidget*>())
        if (!w->isWindow() && w->isVisibleTo(root))
            controls.append(w);
    for (const QWidget* w : controls)
        if (ui::hasCaption(w) && QFontInfo(w->font()).pixelSize() < kLegiblePixels)
            out += w->objectName().toStdString() + " " +
                   std::to_string(QFontInfo(w->font()).pixelSize()) + " px\n";
    return out;
}

// Gives "x,y wxh", used in the border messages.
std::string rectText(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
           "x" + std::to_string(r.height());
}

// Where a control shows: a label its text (a label may be wider than its text, even reach over
// its frame, while its text stays inside), any other control its whole rectangle.
QRect showing(const QWidget* w) {
    const auto* label = qobject_cast<const QLabel*>(w);
    // A control that is not a label, or a label without a caption, shows over its whole geometry,
    // which is already in the parent's coordinates.
    if (!label || !ui::hasCaption(w))
        return w->geometry();
    const QFontMetrics fm(w->font());
    const QRect room = label->contentsRect();
    const int flags = label->wordWrap() ? Qt::TextWordWrap : 0;
    // The text is laid out in the contents rectangle with the label's alignment, and with word
    // wrap when the label wraps.
    const QRect text =
        fm.boundingRect(room, static_cast<int>(label->alignment()) | flags, label->text());
    // The text is clipped to the contents rectangle, which is in the label's own coordinates.
    // Shifting it by the label's position puts it in the parent's coordinates, as the frame's
    // rectangles are.
    return text.intersected(room).translated(w->pos());
}

// Visible controls that reach over the border of their frame, or over a group box's title.
std::string overBorders(const QWidget* root) {
    std::string out;
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        const QWidget* frame = w->parentWidget();
        // Windows, hidden controls and controls without a parent are skipped.
        if (w->isWindow() || !w->isVisibleTo(root) || !frame)
            continue;
        QRect inside;
        QRect title;
        if (const auto* group = qobject_cast<const QGroupBox*>(frame)) {
            // The option is filled as for the group box's own painting, so the style gives the
            // frame and title rectangles the user sees.
            QStyleOptionGroupBox opt;
            opt.initFrom(group);
            opt.text = group->title();
            opt.subControls = QStyle::SC_GroupBoxFrame;
            // Without a title the label sub-control is left out. The title rectangle then stays
            // empty, and an empty QRect intersects nothing.
            if (!group->title().isEmpty())
                opt.subControls |= QStyle::SC_GroupBoxLabel;
            opt.lineWidth = 1;
            const QStyle* style = group->style();
            inside =
                style->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxFrame, group)
                    .adjusted(1, 1, -1, -1);
            if (!group->title().isEmpty())
                title = style->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel,
                                              group);
        } else if (const auto* box = qobject_cast<const QFrame*>(frame);
                   box && box->frameWidth() > 0 && !qobject_cast<const QAbstractScrollArea*>(box) &&
                   !qobject_cast<const QLabel*>(box)) {
            inside = box->contentsRect();
        } else {
            // Any other parent has no border to cross.
            continue;
        }
        const QRect shows = showing(w);
        // QRect::contains with a rectangle needs all of it inside. A control whose text touches
        // the title is reported even when it lies inside the frame.
        if (!inside.contains(shows) || shows.intersects(title))
            out += w->objectName().toStdString() + " over the border of " +
                   frame->objectName().toStdString() + " (" + rectText(shows) + " outside " +
                   rectText(inside) + ", title " + rectText(title) + ")\n";
    }
    return out;
}

void expectCaptionsFit(const QWidget* window, const QString& what) {
    // Each of the five checks gives an empty string when it finds nothing. EXPECT lets all five
    // run and report even after one fails, and `what` names the page.
    EXPECT_EQ(describe(captionsThatDoNotFit(window)), "") << what.toStdString();
    EXPECT_EQ(tooNarrow(window), "") << what.toStdString();
    EXPECT_EQ(overlaps(window), "") << what.toStdString();
    EXPECT_EQ(tooSmall(window), "") << what.toStdString();
    EXPECT_EQ(overBorders(window), "") << what.toStdString();
}

void saveGrab(QWidget* window, const QString& name) {
    // mkpath makes the folder and its parents when they are missing. grab renders the window
    // offscreen, and the PNG replaces any earlier one of the same name.
    QDir().mkpath(kGrabFolder);
    window->grab().save(QDir(kGrabFolder).filePath(name + QStringLiteral(".png")));
}

int pixels(const QWidget* w) {
    return QFontInfo(w->font()).pixelSize();
}

// ---- The fit on single controls -----------------------------------------------------------

class CaptionFit : public ::testing::Test {
protected:
    void SetUp() override {
        // The root is 400 x 200 and mostly never shown. Each control gets a fixed geometry, and
        // deleting the root deletes them all when the test ends.
        useDesktopFont();
        root = std::make_unique<QWidget>();
        root->resize(400, 200);
    }
    std::unique_ptr<QWidget> root;
};

TEST_F(CaptionFit, LowersANarrowLabelAndGivesItsFontBackWhenWide) {
    auto* label = new QLabel(QStringLiteral("Diameter"), root.get());
    label->setObjectName("lbl_diameter");
    label->setGeometry(10, 10, 45, 20);
    const int base = pixels(label);

    // The label is the only child, so it is the only miss. Its needed width is the plain advance
    // of its text, above the 45 pixels it has.
    const auto misses = captionsThatDoNotFit(root.get());
    ASSERT_EQ(misses.size(), 1u);
    EXPECT_EQ(misses[0].name, "lbl_diameter");
    EXPECT_EQ(misses[0].text, "Diameter");
    EXPECT_EQ(misses[0].available, 45);
    EXPECT_EQ(misses[0].needed, QFontMetrics(label->font()).horizontalAdvance("Diameter"));
    EXPECT_GT(misses[0].needed, 45);

    // The fit lowers the font until the text fits, but not below the floor.
    fitCaptions(root.get());
    EXPECT_LT(pixels(label), base);
    EXPECT_GE(pixels(label), ui::kCaptionFloorPixels);
    EXPECT_EQ(describe(captionsThatDoNotFit(root.get())), "");

    // At 200 pixels the text fits at the base size. The fit gives the font back by clearing the
    // label's own font, not by setting one equal to it.
    label->setGeometry(10, 10, 200, 20);
    fitCaptions(root.get());
    EXPECT_EQ(pixels(label), base);
    // The font is inherited again, as before the fit.
    EXPECT_FALSE(label->testAttribute(Qt::WA_SetFont));
}

TEST_F(CaptionFit, GivesBackAFontTheWindowSetAndStopsAtTheFloor) {
    auto* title = new QLabel(QStringLiteral("Vermalux"), root.get());
    QFont big = title->font();
    big.setPointSize(20);
    big.setBold(true);
    title->setFont(big);
    // The title has its own 20 point bold font in 60 pixels. The second label has 20 pixels, which
    // no size down to the floor fills.
    title->setGeometry(0, 0, 60, 40);
    auto* tiny = new QLabel(QStringLiteral("estimated total reading time"), root.get());
    tiny->setObjectName("tiny");
    tiny->setGeometry(0, 50, 20, 20);

    fitCaptions(root.get());
    // The size drops but the bold stays: the fit changes only the size of the font the window set.
    EXPECT_LT(pixels(title), QFontInfo(big).pixelSize());
    EXPECT_TRUE(title->font().bold());
    EXPECT_EQ(pixels(tiny), ui::kCaptionFloorPixels);
    // Even the floor does not fit: still reported.
    const auto misses = captionsThatDoNotFit(root.get());
    ASSERT_EQ(misses.size(), 1u);
    EXPECT_EQ(misses[0].name, "tiny");

    title->setGeometry(0, 0, 300, 40);
    fitCaptions(root.get());
    // Once wide enough, the title gets back exactly the font the window set, not the inherited
    // one.
    EXPECT_EQ(title->font(), big);
}

TEST_F(CaptionFit, CountsTheIndicatorAndTheButtonMargin) {
    const QString text = QStringLiteral("RToff");
    const int textWidth = QFontMetrics(root->font()).horizontalAdvance(text);
    auto* check = new QCheckBox(text, root.get());
    check->setObjectName("chk_onlyimg");
    // Each text fits on its own. With 10 spare pixels for the indicators and 2 for the button and
    // edit, the margins make all four too narrow, and they are reported in the order made.
    check->setGeometry(0, 0, textWidth + 10, 20);
    auto* radio = new QRadioButton(text, root.get());
    radio->setObjectName("Opt_acq");
    radio->setGeometry(0, 30, textWidth + 10, 20);
    auto* button = new QPushButton(text, root.get());
    button->setObjectName("cmd");
    button->setGeometry(0, 60, textWidth + 2, 30);
    auto* edit = new QLineEdit(text, root.get());
    edit->setObjectName("txt");
    edit->setGeometry(0, 100, textWidth + 2, 24);

    QStringList names;
    for (const auto& miss : captionsThatDoNotFit(root.get()))
        names << miss.name;
    EXPECT_EQ(names, QStringList({"chk_onlyimg", "Opt_acq", "cmd", "txt"}));
    fitCaptions(root.get());
    EXPECT_EQ(describe(captionsThatDoNotFit(root.get())), "");
    // The separate width check agrees once the fit has run.
    EXPECT_EQ(tooNarrow(root.get()), "");
}

TEST_F(CaptionFit, ACaptionChangedLaterIsFittedAgain) {
    auto* frame = new QGroupBox(QStringLiteral("Acquisition"), root.get());
    frame->setGeometry(0, 0, 300, 150);
    auto* check = new QCheckBox(QStringLiteral("cycle"), frame);
    check->setObjectName("chk_cycle");
    check->setGeometry(10, 30, 80, 20);
    auto* hidden = new QLabel(QString(), frame);
    hidden->setObjectName("lbl_hidden");
    hidden->setGeometry(10, 60, 70, 20);
    hidden->hide();
    // The root is shown here, so caption changes and showing the hidden label reach the fit
    // through events that settle handles.
    root->show();
    fitCaptions(root.get());
    const int base = pixels(check);

    check->setText(QStringLiteral("Cycle time :"));
    settle();
    EXPECT_LT(pixels(check), base);
    EXPECT_EQ(describe(captionsThatDoNotFit(root.get())), "");

    // A control whose caption changed while hidden fits when it is shown.
    hidden->setText(QStringLiteral("Distance[mm]"));
    hidden->show();
    settle();
    EXPECT_EQ(describe(captionsThatDoNotFit(root.get())), "");

    // The old short caption brings the font back to its base size.
    check->setText(QStringLiteral("cycle"));
    settle();
    EXPECT_EQ(pixels(check), base);
}

// The lines a wrapping label's text falls into at its width, in its font.
QStringList wrappedLines(const QLabel* label) {
    QStringList lines;
    // The text is laid out with word wrap at the label's contents width in its font. Each line's
    // slice of the text is kept, trimmed.
    QTextLayout layout(label->text(), label->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
        l.setLineWidth(label->contentsRect().width());
        lines << label->text().mid(l.textStart(), l.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

TEST_F(CaptionFit, AWrappedCaptionGetsASmallerFontRatherThanASplitWord) {
    auto* label = new QLabel(QStringLiteral("Average Speed  [mm/s]"), root.get());
    label->setObjectName("Label_speed");
    label->setWordWrap(true);
    // The text cannot fit in one line of 82 pixels, so it wraps into the 46-pixel height.
    label->setGeometry(0, 0, 82, 46);
    fitCaptions(root.get());
    EXPECT_EQ(describe(captionsThatDoNotFit(root.get())), "");
    // Each word on each line must be one of the three whole words, so no word was split across
    // lines. SkipEmptyParts drops the empties left by the double space.
    for (const QString& line : wrappedLines(label))
        for (const QString& word : line.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            EXPECT_TRUE(QStringList({"Average", "Speed", "[mm/s]"}).contains(word))
                << word.toStdString();
}

TEST_F(CaptionFit, AGroupBoxTitleIsReportedButItsFontIsKept) {
    auto* frame = new QGroupBox(QStringLiteral("Plate Position"), root.get());
    frame->setObjectName("frame_limits");
    // The title is wider than 40 pixels, while the child "up" fits in 30.
    frame->setGeometry(0, 0, 40, 100);
    auto* label = new QLabel(QStringLiteral("up"), frame);
    label->setGeometry(5, 30, 30, 20);
    const int base = pixels(label);
    fitCaptions(root.get());
    EXPECT_EQ(pixels(label), base);
    const auto misses = captionsThatDoNotFit(root.get());
    ASSERT_EQ(misses.size(), 1u);
    EXPECT_EQ(misses[0].name, "frame_limits");
}

// ---- The windows --------------------------------------------------------------------------

class WindowCaptions : public ::testing::Test {
protected:
    void SetUp() override {
        useDesktopFont();
        // Each test gets its own temporary folder, which is removed when the pointer goes.
        m_dir = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/vxcfXXXXXX"));
        ASSERT_TRUE(m_dir->isValid());
        // The windows are built with the services from `fakes`, rooted in the temporary folder.
        // Registering them lets Windows::get make each window.
        Windows::setServices(fakes.services(m_dir->path()));
        test_support::registerAllWindows();
    }
    void TearDown() override {
        Windows::destroyAll();
        // Deferred deletes posted during teardown run here, before the next test builds its
        // windows.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    FrmFrontend& frontend(QSize size) {
        FrmFrontend& w = Windows::get<ui::FrmFrontend>();
        // The auto-load timer is stopped before the window shows, so it cannot fire while the
        // checks run.
        w.controls().Timer_autoload->stop();
        w.show();
        w.resize(size);
        settle();
        return w;
    }

    // The set-up page, the acquisition page with the cycle controls, and the report over the
    // results, each checked and grabbed.
    void checkFrontend(QSize size) {
        // The tag, as in "1024x768", ends each message and grab name.
        const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        FrmFrontend& w = frontend(size);
        // The window may not take the size asked for, and the checks would then be about another
        // size.
        ASSERT_EQ(w.size(), size);
        auto& c = w.controls();
        expectCaptionsFit(&w, "set-up page " + tag);
        saveGrab(&w, "frontend_setup_" + tag);
        // The light frame of a connected device lies over the picture.
        c.frm_contrast->show();
        settle();
        EXPECT_TRUE(c.frm_contrast->autoFillBackground());
        expectCaptionsFit(c.frm_contrast, "light frame " + tag);
        w.cmdMasClick();
        settle();
        ASSERT_TRUE(c.frame_setupmas->isVisible());
        EXPECT_TRUE(c.frame_setupmas->autoFillBackground());
        // The back and next labels below it stay uncovered: a click on them reaches them.
        for (QWidget* label :
             {static_cast<QWidget*>(c.lbl_back), static_cast<QWidget*>(c.lbl_next)})
            EXPECT_EQ(c.frm_preview->childAt(label->geometry().center()), label)
                << label->objectName().toStdString();
        expectCaptionsFit(c.frame_setupmas, "parameters " + tag);
        // The parameters take the set-up frame's width, and the labels only what their widest
        // caption needs: the boxes have the rest.
        EXPECT_GE(c.frame_setupmas->width(), c.frm_preview->width() * 9 / 10) << tag.toStdString();
        QList<QLabel*> labels;
        int captionNeed = 0;
        // Only direct children named Label_ count. Each label may be at most 8 pixels wider than
        // the widest caption, measured in the frame's font.
        for (QLabel* label : c.frame_setupmas->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
            if (!label->objectName().startsWith("Label_"))
                continue;
            labels << label;
            captionNeed = std::max(
                captionNeed, c.frame_setupmas->fontMetrics().horizontalAdvance(label->text()));
        }
        ASSERT_EQ(labels.size(), 16);
        for (QLabel* label : labels)
            EXPECT_LE(label->width(), captionNeed + 8)
                << label->objectName().toStdString() << " " << tag.toStdString();
        // The area controls write halves into the boxes; a measured training writes signed
        // values. Every box shows its whole value.
        const QList<QLineEdit*> boxes = c.frame_setupmas->findChildren<QLineEdit*>();
        ASSERT_EQ(boxes.size(), 16);
        QStringList designed;
        for (QLineEdit* box : boxes) {
            designed << box->text();
            // Each box gets the long value and txt_maxtravel gets a value with a leading space.
            // The designed texts are kept in the same order, so they can be put back by index.
            box->setText(QStringLiteral("1176.5"));
        }
        c.txt_maxtravel->setText(QStringLiteral(" 31.25"));
        settle();
        expectCaptionsFit(c.frame_setupmas, "parameters holding long values " + tag);
        saveGrab(&w, "frontend_parameters_long_" + tag);
        for (qsizetype i = 0; i < boxes.size(); ++i)
            boxes[i]->setText(designed[i]);
        settle();
        saveGrab(&w, "frontend_parameters_" + tag);
        // The parameters button is pressed again once the checks are done.
        w.cmdMasClick();

        w.lblNextClick();
        settle();
        ASSERT_TRUE(c.frm_acquire->isVisible());
        expectCaptionsFit(&w, "acquisition page " + tag);
        // Ticking the cycle box shows the cycle count and the image-only box, and both are
        // asserted before checking.
        c.chk_cycle->click();
        settle();
        ASSERT_TRUE(c.txt_ncycle->isVisible());
        ASSERT_TRUE(c.chk_onlyimg->isVisible());
        expectCaptionsFit(&w, "cycle controls " + tag);
        c.lbl_stimated->setText(QStringLiteral("estimated total reading time = ##m"));
        c.lbl_stimated->show();
        settle();
        expectCaptionsFit(&w, "estimate " + tag);
        saveGrab(&w, "frontend_acquire_" + tag);

        c.frame_results->show();
        settle();
        expectCaptionsFit(&w, "results " + tag);
        saveGrab(&w, "frontend_results_" + tag);
        w.report().cmdReportClick();
        settle();
        ASSERT_TRUE(c.Frame_report->isVisible());
        // The report takes the results frame's exact place, which is why it must fill its
        // background.
        EXPECT_EQ(c.Frame_report->geometry(), c.frame_results->geometry());
        // The report frame covers the results frame: nothing of it may show through.
        EXPECT_TRUE(c.Frame_report->autoFillBackground());
        expectCaptionsFit(c.Frame_report, "report " + tag);
        saveGrab(&w, "frontend_report_" + tag);
    }

    platform::fakes::FakeServices fakes;
    std::unique_ptr<QTemporaryDir> m_dir;
};

TEST_F(WindowCaptions, AcquisitionWindowAtTheDesignSize) {
    // The design size.
    checkFrontend(QSize(1024, 768));
}

TEST_F(WindowCaptions, AcquisitionWindowAt1600By1000) {
    // A larger screen, where lowered fonts must come back and controls grow.
    checkFrontend(QSize(1600, 1000));
}

TEST_F(WindowCaptions, AcquisitionWindowBackAtTheDesignSize) {
    // Fonts lowered for a small window come back for a large one, and go down again.
    FrmFrontend& w = frontend(QSize(1024, 768));
    w.resize(1600, 1000);
    settle();
    expectCaptionsFit(&w, "grown");
    w.resize(1024, 768);
    settle();
    expectCaptionsFit(&w, "shrunk");
}

TEST_F(WindowCaptions, TrailMapLiesInsideThePreviewAndGrowsWithIt) {
    FrmFrontend& w = frontend(QSize(1024, 768));
    auto& c = w.controls();
    w.lblNextClick();
    settle();
    ASSERT_TRUE(c.Picture_post->isVisible());
    const QRect small = c.Picture_post->geometry();
    EXPECT_TRUE(c.Picture1->geometry().contains(small)) << small.x() << "," << small.y();
    w.resize(1600, 1000);
    settle();
    const QRect large = c.Picture_post->geometry();
    EXPECT_TRUE(c.Picture1->geometry().contains(large)) << large.x() << "," << large.y();
    EXPECT_GT(large.width(), small.width());
    EXPECT_GT(large.height(), small.height());
    // In the preview's top-right corner.
    EXPECT_LT(c.Picture1->geometry().right() - large.right(), 10);
    EXPECT_LT(large.top() - c.Picture1->geometry().top(), 10);
}

TEST_F(WindowCaptions, StartWindowAndAboutBox) {
    ui::FrmInit& start = Windows::get<ui::FrmInit>();
    start.show();
    settle();
    expectCaptionsFit(&start, "start menu");
    saveGrab(&start, "start_menu");
    // Clicking the first option shows the address panel, which is checked as a page of its own.
    start.findChild<ui::ClickableLabel*>("Label_option1")->click();
    settle();
    ASSERT_TRUE(start.findChild<QWidget*>("frame_ip")->isVisible());
    expectCaptionsFit(&start, "address panel");
    saveGrab(&start, "start_address");

    ui::FrmAbout& about = Windows::get<ui::FrmAbout>();
    about.show();
    settle();
    expectCaptionsFit(&about, "about box");
    saveGrab(&about, "about");
}

} // namespace

namespace {

TEST_F(WindowCaptions, ReanalysisWindowAtBothSizes) {
    ui::FrmTraining& w = Windows::get<ui::FrmTraining>();
    // The same window serves both sizes: the second pass resizes the window already fitted at the
    // first. Each pass ends by showing the preview again, so the next starts on the set-up frame.
    for (const QSize size : {QSize(1024, 768), QSize(1600, 1000)}) {
        const QString tag = QString::number(size.width()) + "x" + QString::number(size.height());
        w.resize(size);
        w.show();
        settle();
        expectCaptionsFit(&w, "set-up frame " + tag);
        saveGrab(&w, "reanalysis_setup_" + tag);
        // After a plot the frame label holds "1" and the result labels their figures.
        w.controls().label_frame->setText(QStringLiteral("1"));
        settle();
        expectCaptionsFit(&w, "set-up frame after a plot " + tag);
        // The preview is hidden before the plotter frame shows, so the two never lie over each
        // other in the check.
        w.controls().frm_preview->hide();
        w.controls().Frame_plotter->show();
        w.controls().lbl_particle->setText(QStringLiteral("12"));
        w.controls().lbl_speed->setText(QStringLiteral("0.12"));
        w.controls().lbl_distance->setText(QStringLiteral("10.5"));
        w.controls().lbl_turnings->setText(QStringLiteral("3.5"));
        settle();
        expectCaptionsFit(&w, "results frame " + tag);
        saveGrab(&w, "reanalysis_results_" + tag);
        w.controls().Frame_plotter->hide();
        w.controls().frm_preview->show();
    }
}

} // namespace
