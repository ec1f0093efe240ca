/*
 * Creates the controls, menus and timers of a window from its design. Widgets become children of
 * the given parent and pass through one helper that sets the design name as objectName and the
 * design rectangle as geometry; menus, items and timers are named the same way. The message frame
 * comes back hidden, with its label handed out through a pointer argument.
 */
#include "app/widgets/control_factory.h"

#include "app/widgets/clickable_label.h"
#include "app/widgets/picture_box.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>

namespace ui {

namespace {
// Returns the same pointer typed as W, so each maker hands back its own widget class without a
// cast.
template <class W> W* named(W* w, const char* name, QRect geometry) {
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(geometry);
    return w;
}
} // namespace

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, QRect geometry) {
    return named(new QLabel(text, parent), name, geometry);
}

ClickableLabel* makeClickable(QWidget* parent, const char* name, const QString& text,
                              QRect geometry) {
    return named(new ClickableLabel(text, parent), name, geometry);
}

QLineEdit* makeEdit(QWidget* parent, const char* name, const QString& text, QRect geometry) {
    return named(new QLineEdit(text, parent), name, geometry);
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& text, QRect geometry) {
    return named(new QPushButton(text, parent), name, geometry);
}

QGroupBox* makeGroup(QWidget* parent, const char* name, const QString& title, QRect geometry) {
    return named(new QGroupBox(title, parent), name, geometry);
}

QCheckBox* makeCheck(QWidget* parent, const char* name, const QString& text, QRect geometry) {
    return named(new QCheckBox(text, parent), name, geometry);
}

QFrame* makeShape(QWidget* parent, const char* name, QRect geometry) {
    auto* w = named(new QFrame(parent), name, geometry);
    w->setFrameShape(QFrame::Box);
    // Mouse events pass through the outline to what lies below, so a shape drawn over buttons or a
    // picture never takes their clicks.
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
    return w;
}

void showStatusNow(QLabel* line, const QString& text) {
    line->setText(text);
    // repaint() paints at once instead of queueing a paint event as update() would, so the text
    // shows before the caller's next step.
    line->repaint();
}

QFrame* makeMessageFrame(QWidget* parent, QRect geometry, QRect line, QLabel** label) {
    auto* frame = new QFrame(parent);
    frame->setObjectName("frame_messages");
    frame->setFrameShape(QFrame::Box);
    frame->setAutoFillBackground(true);
    frame->setGeometry(geometry);
    *label = makeLabel(frame, "lbl_messages", QString(), line);
    frame->hide();
    return frame;
}

PictureBox* makePicture(QWidget* parent, const char* name, QSize backing, QRect geometry) {
    return named(new PictureBox(parent, backing), name, geometry);
}

QMenu* makeMenu(QMenuBar* bar, const char* name, const QString& caption) {
    QMenu* menu = bar->addMenu(caption);
    menu->setObjectName(QString::fromLatin1(name));
    return menu;
}

QMenu* makeMenu(QMenu* menu, const char* name, const QString& caption) {
    QMenu* sub = menu->addMenu(caption);
    sub->setObjectName(QString::fromLatin1(name));
    // Both the submenu and the action that shows it in the parent menu answer to the name.
    sub->menuAction()->setObjectName(QString::fromLatin1(name));
    return sub;
}

QAction* makeMenuItem(QMenu* menu, const char* name, const QString& caption, bool checkable) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    action->setCheckable(checkable);
    return action;
}

QTimer* makeTimer(QObject* owner, const char* name, int intervalMs, bool enabled) {
    auto* timer = new QTimer(owner);
    timer->setObjectName(QString::fromLatin1(name));
    timer->setInterval(intervalMs);
    if (enabled)
        timer->start();
    return timer;
}

void setFixedWindowSize(QWidget* window, QSize size) {
    window->setFixedSize(size);
    // setWindowFlags replaces every flag, and without Qt::WindowMaximizeButtonHint the title bar
    // offers minimise and close only. Qt hides a widget whose flags change, so this runs before
    // the first show.
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint);
}

} // namespace ui
