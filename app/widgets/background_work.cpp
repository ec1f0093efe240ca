#include "app/widgets/background_work.h"

#include <QPointer>

#include <algorithm>

namespace ui {

QThreadPool& backgroundPool() {
    // A child of the application object: its destruction waits for the work still running.
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(std::max(16, 2 * QThread::idealThreadCount()));
    }
    return *pool;
}

} // namespace ui
