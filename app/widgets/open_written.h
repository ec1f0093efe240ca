#pragma once
// A file a window has written, opened in the desktop's opener.

#include "platform/services.h"

#include <QString>

namespace ui {

// Opens `path` in the desktop's opener. The file is kept either way; an opener that does not
// start, or fails, is said: "<what> written to <path>, but it could not be opened". Nothing of
// the calling window is used, so a window that goes meanwhile may call it.
void openWritten(const platform::Services& services, const QString& what, const QString& path);

} // namespace ui
