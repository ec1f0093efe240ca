// The real dialogs: each is answered by a timer that acts like the operator, so no test ever
// waits on a person.

#include "tests/device/ui/start_window_support.h"

#include "app/widgets/qt_dialogs.h"

#include <QFontMetrics>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace {

using start_window_test::ensureApplication;

// Calls `act` on the modal dialog as soon as it is up.
void answerNextDialog(std::function<void(QWidget*)> act) {
    // The timer has no parent and is started before the blocking dialog call, so it fires inside
    // the dialog's own event loop, polling every 10 ms until a modal widget is up.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            timer->stop();
            // deleteLater rather than delete, because this lambda is still running inside the
            // timer's own timeout slot.
            timer->deleteLater();
            // The timer is stopped first, so each call answers exactly one dialog even if `act`
            // opens another.
            act(dialog);
        }
    });
    timer->start();
}

class QtDialogsTest : public ::testing::Test {
protected:
    void SetUp() override { ensureApplication(); }
    ui::QtDialogs dialogs;
};

TEST_F(QtDialogsTest, MessageHasOnlyOk) {
    QString text;
    int buttons = -1;
    answerNextDialog([&](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        // Anything other than a message box is closed, so the blocking call returns and the test
        // fails on its expectations instead of hanging.
        if (!box)
            return dialog->close(), void();
        text = box->text();
        // standardButtons is a flag set, so comparing it with Ok alone proves that no other button
        // is shown.
        buttons = int(box->standardButtons());
        box->button(QMessageBox::Ok)->click();
    });
    // The "\r\n" checks that the text reaches the box unchanged.
    dialogs.message("Sure?\r\nline two");
    EXPECT_EQ(text, "Sure?\r\nline two");
    EXPECT_EQ(buttons, int(QMessageBox::Ok));
}

TEST_F(QtDialogsTest, QuestionIsYesOrNo) {
    answerNextDialog([](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        if (!box)
            return dialog->close(), void();
        EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
        box->button(QMessageBox::Yes)->click();
    });
    EXPECT_TRUE(dialogs.question("Sure to Quit?"));
    // A new answer is queued only after the first call has returned, because each timer handles
    // just one dialog.
    answerNextDialog([](QWidget* dialog) {
        if (auto* box = qobject_cast<QMessageBox*>(dialog))
            box->button(QMessageBox::No)->click();
        else
            dialog->close();
    });
    EXPECT_FALSE(dialogs.question("Sure to Quit?"));
}

TEST_F(QtDialogsTest, InputGivesTypedTextOrEmptyOnCancel) {
    answerNextDialog([](QWidget* dialog) {
        auto* input = qobject_cast<QInputDialog*>(dialog);
        if (!input)
            return dialog->close(), void();
        EXPECT_EQ(input->textValue(), "default");
        input->setTextValue("plate 7");
        input->accept();
    });
    EXPECT_EQ(dialogs.input("Name?", QString(), "default"), "plate 7");
    answerNextDialog([](QWidget* dialog) {
        // Casting to QDialog lets reject close whatever dialog appears; a cancelled input must
        // give an empty string, not "default".
        if (auto* input = qobject_cast<QDialog*>(dialog))
            input->reject();
    });
    const QString cancelled = dialogs.input("Name?", QString(), "default");
    EXPECT_TRUE(cancelled.isEmpty());
}

TEST_F(QtDialogsTest, EveryDialogIsWideEnoughForItsWholeTitle) {
    // The title in a bold title-bar font beside the title bar's buttons.
    QFont bold = QApplication::font("QMdiSubWindowTitleBar");
    bold.setBold(true);
    // The expected width is the bold title's advance plus kTitleBarRoom for the title-bar buttons.
    EXPECT_EQ(ui::widthForTitle("project default"),
              QFontMetrics(bold).horizontalAdvance("project default") + ui::kTitleBarRoom);
    std::vector<std::pair<QString, int>> seen;
    const auto measure = [&](QWidget* dialog) {
        seen.emplace_back(dialog->windowTitle(), dialog->width());
        if (auto* input = qobject_cast<QDialog*>(dialog))
            input->reject();
    };
    answerNextDialog(measure);
    // The second argument becomes the window title, which seen[0] checks below.
    dialogs.input("Enter acquisition Name", "project default");
    answerNextDialog(measure);
    dialogs.message("Done!");
    answerNextDialog(measure);
    dialogs.question("Sure to Quit?", "a title somewhat longer than the question");
    // Three entries show that each dialog appeared and was measured before it was dismissed.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].first, "project default");
    for (const auto& [title, width] : seen)
        EXPECT_GE(width, ui::widthForTitle(title)) << title.toStdString();
}

} // namespace
