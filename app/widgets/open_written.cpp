/*
 * Hands a written file to the launcher; the failure callback copies what it needs, so it outlives
 * the calling window.
 */
#include "app/widgets/open_written.h"

namespace ui {

void openWritten(const platform::Services& services, const QString& what, const QString& path) {
    services.launcher->openPath(path, [dialogs = services.dialogs, what, path] {
        dialogs->message(what + QStringLiteral(" written to ") + path +
                         QStringLiteral(", but it could not be opened"));
    });
}

} // namespace ui
