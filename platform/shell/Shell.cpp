/*
 * Runs the gsettings tool once per key to set the wallpaper picture first and its placement after
 * it. The calls block until the tool exits, and failure of either of the first two raises
 * Exception, while the dark variant's result is ignored.
 */
#include "platform/shell/Shell.h"

#include "platform/rtl/SysUtils.h"

#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace platform::shell {

void SetDesktopWallpaper(const QString& FileName, uint8_t Style)
{
    static const char* const options[] = {"centered", "wallpaper", "stretched", "scaled"};
    const QString option = QString::fromLatin1(Style < 4 ? options[Style] : "zoom");
    const QString uri = QString::fromLatin1(QUrl::fromLocalFile(QFileInfo(FileName).absoluteFilePath()).toEncoded());
    const QString schema = QStringLiteral("org.gnome.desktop.background");
    auto set = [&](const QString& key, const QString& value) {
        // execute returns a negative code when the tool cannot start or crashes, so a missing
        // gsettings also ends in the Exception.
        return QProcess::execute(QStringLiteral("gsettings"), {QStringLiteral("set"), schema, key, value});
    };
    int rc = set(QStringLiteral("picture-uri"), uri);
    if (rc == 0)
        rc = set(QStringLiteral("picture-options"), option);
    if (rc != 0)
        throw Exception(FormatMessage(QStringLiteral("Cannot set the desktop wallpaper (%d)."), {rc}));
    // Desktops with a dark variant keep a second picture; older ones lack the key.
    set(QStringLiteral("picture-uri-dark"), uri);
}

} // namespace platform::shell
