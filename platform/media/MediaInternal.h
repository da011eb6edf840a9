#pragma once
// Helpers the units of the media layer share; not part of its interface.

#include <QString>

#include <glib.h>

namespace platform::media {

// The message of a GLib error, which is freed; fallback when there is none.
QString TakeErrorMessage(GError* error, const QString& fallback);
// A GLib string as QString; the string is freed.
QString TakeString(gchar* text);

} // namespace platform::media
