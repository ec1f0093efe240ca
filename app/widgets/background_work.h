#pragma once
// Work that may take longer than a window may stand still runs on the application's one pool
// of threads while the window goes on answering.
//
// The work must use nothing of a window: it takes plain values and returns a plain value. Its
// result comes back to the window's thread through a watcher owned by the widget or controller
// that uses it (runBeside), so that a result for a window that is gone is dropped; nothing waits
// for it in an event loop of its own. The pool belongs to the application object, which waits
// for the work still running on it when it goes: no thread outlives the application.

#include "app/widgets/handler_guard.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QObject>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace ui {

// The pool of the application (made on first use, on the application's thread). Abandoned
// device requests may hold a thread until their time-out, so it has more threads than cores.
QThreadPool& backgroundPool();

// Runs `work` on the pool; `done(result)` is called on the thread of `context` once the work is
// done, unless `context` has been destroyed meanwhile: then the result is dropped. Called on the
// thread of `context` (the window's).
template <typename Work, typename Done> void runBeside(QObject* context, Work work, Done done) {
    using Result = std::invoke_result_t<Work&>;
    auto* watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                     [watcher, done = std::move(done)]() mutable {
                         watcher->deleteLater();
                         auto doneNow = std::move(done); // `done` may destroy `context`
                         doneNow(watcher->result());
                     });
    watcher->setFuture(QtConcurrent::run(&backgroundPool(), std::move(work)));
}

// A device request that may never end in time (a device that accepts and does not answer),
// asked for by a step of a sequence that goes on with its answer: the wait is abandoned as soon
// as `stillWanted` turns false (the window that waits was closed or left meanwhile), and the
// request ends unseen on the pool. A request that nobody waits for any more when it comes (its
// window was left during a pause before it) is not started at all. Its result, or nothing when
// the wait was abandoned. Off the window thread the work simply runs in place.
template <typename Work>
auto runUnlessAbandoned(Work work, const std::function<bool()>& stillWanted)
    -> std::optional<std::invoke_result_t<Work&>> {
    using Result = std::invoke_result_t<Work&>;
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->thread() != QThread::currentThread())
        return work();
    if (!stillWanted())
        return std::nullopt;

    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<Result> result;
    };
    const auto shared = std::make_shared<Shared>();
    backgroundPool().start([shared, work = std::move(work)]() mutable {
        Result result = work();
        const std::lock_guard<std::mutex> lock(shared->mutex);
        shared->result = std::move(result);
        shared->done.notify_all();
    });

    const auto finished = [&] {
        const std::lock_guard<std::mutex> lock(shared->mutex);
        return shared->result.has_value();
    };
    {
        // A device that answers at once is not worth an event loop.
        std::unique_lock<std::mutex> lock(shared->mutex);
        shared->done.wait_for(lock, std::chrono::milliseconds(5),
                              [&] { return shared->result.has_value(); });
    }
    if (!finished() && stillWanted()) {
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (finished() || !stillWanted())
                loop.quit();
        });
        poll.start();
        loop.exec();
    }
    const std::lock_guard<std::mutex> lock(shared->mutex);
    return shared->result;
}

// The way a window waits for its device: each request runs beside the window, and is abandoned
// once the window is closed, destroyed or renewed after this was made.
inline std::function<std::optional<bool>(const std::function<bool()>&)>
requestsBesideWindow(const Lifetime& window) {
    const auto watch = std::make_shared<HandlerGuard>(window);
    return [watch](const std::function<bool()>& request) {
        return runUnlessAbandoned(request, [watch] { return watch->alive(); });
    };
}

} // namespace ui
