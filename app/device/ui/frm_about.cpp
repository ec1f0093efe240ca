/*
 * Builds a fixed-size about box whose geometry is given in twips, and fills the version label from
 * FrmInit::versionText. Loading happens once in the constructor. After a close clears m_loaded,
 * the next show loads it again.
 */
#include "app/device/ui/frm_about.h"

#include "app/device/ui/frm_init.h"
#include "app/widgets/caption_fit.h"
#include "app/widgets/control_factory.h"
#include "app/widgets/twips.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>

namespace ui {

namespace {

// Each of the four values is converted on its own, so each is rounded separately.
QRect twipsRect(int left, int top, int width, int height) {
    using ui::twipsToPixels;
    return QRect(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width),
                 twipsToPixels(height));
}

} // namespace

FrmAbout::FrmAbout(const platform::Services& services, QWidget* parent)
    : QWidget(parent), m_services(services) {
    setObjectName(kWindowName);
    setWindowTitle("About Vermalux");
    // Only the size of the rectangle is used: 5400 by 3300 twips.
    setFixedWindowSize(this, twipsRect(0, 0, 5400, 3300).size());

    auto* shape = new QFrame(this);
    shape->setObjectName("Shape1");
    shape->setFrameShape(QFrame::Box);
    // The box is inset 120 twips on every side: 120 + 5160 + 120 = 5400 wide, and 120 + 3060 + 120
    // = 3300 high.
    shape->setGeometry(twipsRect(120, 120, 5160, 3060));

    auto* title = new QLabel("Vermalux", this);
    title->setObjectName("Label_Title");
    QFont big = title->font();
    big.setPointSize(16);
    big.setBold(true);
    title->setFont(big);
    title->setAlignment(Qt::AlignCenter);
    // Each label spans 240 to 5160 twips, leaving a 240-twip margin on both sides of the 5400-wide
    // window.
    title->setGeometry(twipsRect(240, 300, 4920, 600));

    m_version = new QLabel(this);
    m_version->setObjectName("Label_Version");
    m_version->setAlignment(Qt::AlignCenter);
    m_version->setGeometry(twipsRect(240, 960, 4920, 375));

    auto* line = new QFrame(this);
    line->setObjectName("Line1");
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(twipsRect(360, 1500, 4680, 30));

    auto* credit = new QLabel("Camera control, worm tracking and motility reports\n"
                              "for the plate imaging device.",
                              this);
    credit->setObjectName("Label_Credit");
    credit->setAlignment(Qt::AlignCenter);
    credit->setWordWrap(true);
    credit->setGeometry(twipsRect(240, 1680, 4920, 660));

    auto* contact = new QLabel("For help with the device or this program,\n"
                               "please contact your instrument supplier.",
                               this);
    contact->setObjectName("Label_Contact");
    contact->setAlignment(Qt::AlignCenter);
    contact->setWordWrap(true);
    contact->setGeometry(twipsRect(240, 2400, 4920, 660));

    AboutLoad();
}

void FrmAbout::AboutLoad() {
    m_version->setText(FrmInit::versionText());
    m_loaded = true;
    // Run after the version text is set, so the fit covers that text.
    fitCaptions(this);
}

void FrmAbout::showEvent(QShowEvent* event) {
    // The constructor already loaded the box, so the first show skips this step. Only a show after
    // closeEvent loads again.
    if (!m_loaded)
        AboutLoad();
    QWidget::showEvent(event);
}

void FrmAbout::closeEvent(QCloseEvent* event) {
    // Closing unloads the box; the next showing loads it again.
    m_loaded = false;
    // Accepting lets the close go ahead.
    event->accept();
}

} // namespace ui
