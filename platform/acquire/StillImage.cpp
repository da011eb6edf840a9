/*
 * Connects the program to the desktop's handling of cameras in both directions.
 * RegisterLaunchApplication writes an entry whose command ends in LaunchSwitch, a colon and the
 * path field; when the desktop runs that command, GetLaunchInformation finds the same switch among
 * the arguments and takes the id from it. Both work on the arguments, program path and folder
 * fixed at construction.
 */
#include "platform/acquire/StillImage.h"

#include "platform/rtl/SysUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>

namespace platform::acquire {

const char* const LaunchSwitch = "/STIDEVICE";

namespace {

// An argument of an Exec line: quoted when it holds a reserved character, with the
// quoting's own escapes; a literal percent sign is doubled.
QString ExecArgument(const QString& arg)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString out = arg;
    // Percent signs are doubled even when no quoting follows, as the reserved set does not contain
    // them: 100% becomes 100%%.
    out.replace(u'%', QStringLiteral("%%"));
    if (std::none_of(arg.cbegin(), arg.cend(), [](QChar c) { return reserved.contains(c); }))
        return out;
    // The path /opt/my $app becomes "/opt/my \$app" in quotes. EntryValue later doubles that
    // backslash, because a reader of the entry undoes the value's escapes before the quoting.
    QString quoted;
    for (QChar c : out) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    return u'"' + quoted + u'"';
}

// A value of a desktop entry: backslashes and line breaks escaped.
QString EntryValue(const QString& value)
{
    QString out;
    for (QChar c : value) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r' || c == u'\t')
            out += QStringLiteral(" ");
        else
            out += c;
    }
    return out;
}

} // namespace

StillImage::StillImage()
    : StillImage(QCoreApplication::arguments(), QCoreApplication::applicationFilePath(),
                 QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation))
{
}

StillImage::StillImage(QStringList Arguments, QString Program, QString ApplicationsFolder)
    : arguments_(std::move(Arguments)), program_(std::move(Program)), applications_(std::move(ApplicationsFolder))
{
}

QString StillImage::RegisterLaunchApplication(const QString& Name) const
{
    const QString& folder = applications_;
    if (folder.isEmpty() || !QDir().mkpath(folder))
        throw Exception(QStringLiteral("The folder for application entries cannot be made: %1").arg(folder));
    // Only ASCII letters and digits survive: "My Cam 2" gives mycam2. Names that reduce to the
    // same slug share one file, which the later call overwrites.
    QString slug;
    for (QChar c : Name.toLower())
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            slug += c;
    if (slug.isEmpty())
        slug = QStringLiteral("app");
    const QString path = QDir(folder).filePath(QStringLiteral("fotarium-camera-%1.desktop").arg(slug));
    // One arg call fills in the three values together, so a "%2" inside Name is not replaced in
    // turn.
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=%1\n"
                                        "Exec=%2 %3:%f\n"
                                        "MimeType=x-content/image-dcf;\n"
                                        "NoDisplay=true\n"
                                        "Terminal=false\n")
                             .arg(EntryValue(Name), EntryValue(ExecArgument(program_)), QLatin1String(LaunchSwitch));
    // QSaveFile replaces the target only at commit, so a failed write leaves an earlier entry as
    // it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        throw Exception(QStringLiteral("The application entry %1 cannot be written: %2").arg(path, file.errorString()));
    return path;
}

// The first match wins: "/stidevice:/media/cam/" gives "/media/cam", while an id that does not
// start with a slash is passed on unchanged. Without a match DeviceId ends up empty.
bool StillImage::GetLaunchInformation(QString& DeviceId) const
{
    const QStringList& Arguments = arguments_;
    DeviceId.clear();
    const QString prefix = QLatin1String(LaunchSwitch) + u':';
    for (qsizetype i = 1; i < Arguments.size(); ++i) {
        const QString& arg = Arguments[i];
        if (!arg.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        DeviceId = arg.mid(prefix.size());
        // The desktop may hand over a media folder with a trailing delimiter.
        if (DeviceId.startsWith(u'/'))
            DeviceId = QDir::cleanPath(DeviceId);
        return true;
    }
    return false;
}

} // namespace platform::acquire
