#pragma once
// One application object for a whole window-test program, made by whichever test needs it
// first; windows are drawn offscreen unless a platform was chosen.

#include <gtest/gtest.h>

#include <QApplication>
#include <QThread>
#include <QThreadPool>

#include <cstdlib>
#include <utility>

namespace test_support {

// The application object of a test program is never destroyed, so the work still running on its
// thread pools (a frame a window reads beside it) is waited for here at the end, before the
// program's statics go, as a program's own application object does when it is destroyed.
class ApplicationPoolsEnd : public ::testing::Environment {
public:
    void TearDown() override {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        for (QThreadPool* pool : app->findChildren<QThreadPool*>())
            while (!pool->waitForDone(20))
                QCoreApplication::sendPostedEvents(); // work that waits on the window thread
    }
};

inline void ensureApplication() {
    if (QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "vermalux_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    ::testing::AddGlobalTestEnvironment(new ApplicationPoolsEnd);
}

// Runs `work` on the window thread and gives its result: a window asks its device from a thread
// of its own, and a fake that looks at or closes windows does so where the windows live.
template <typename Work> auto onWindowThread(Work&& work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->thread() == QThread::currentThread())
        return work();
    decltype(work()) result{};
    QMetaObject::invokeMethod(
        app, [&] { result = work(); }, Qt::BlockingQueuedConnection);
    return result;
}

} // namespace test_support
