#pragma once
// The outside programs that judge what the GPS library writes and reads: gpsbabel,
// xmllint, gpsdecode. Each is run with an argument list and its output returned.

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace gpstools {

inline bool Available(const QString& program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

struct TRun {
    int ExitCode = -1;
    QByteArray Out;
    QByteArray Err;
};

inline TRun Run(const QString& program, const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    // Times in and out as UTC, whatever zone the test runs in.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    TRun r;
    if (!p.waitForStarted(10000))
        return r;
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    r.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = p.readAllStandardOutput();
    r.Err = p.readAllStandardError();
    return r;
}

// The rows of gpsbabel's unicsv output, the header row first, fields split at commas
// outside quotes and unquoted.
inline QList<QStringList> CsvRows(const QByteArray& text)
{
    QList<QStringList> rows;
    for (const QString& line : QString::fromUtf8(text).split(u'\n', Qt::SkipEmptyParts)) {
        QStringList fields;
        QString field;
        bool quoted = false;
        const QString l = line.endsWith(u'\r') ? line.chopped(1) : line;
        for (qsizetype i = 0; i < l.size(); ++i) {
            const QChar c = l[i];
            if (quoted) {
                if (c == u'"' && i + 1 < l.size() && l[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else if (c == u'"') {
                    quoted = false;
                } else {
                    field += c;
                }
            } else if (c == u'"') {
                quoted = true;
            } else if (c == u',') {
                fields << field;
                field.clear();
            } else {
                field += c;
            }
        }
        fields << field;
        rows << fields;
    }
    return rows;
}

} // namespace gpstools
