#pragma once
// PROJ's own cs2cs of this installation as the oracle of conversions: offline, without the
// user's grid cache.

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cmath>
#include <vector>

namespace cs2cs {

using TRows = std::vector<std::vector<double>>;

inline bool Available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("cs2cs")).isEmpty();
}

// The input text of one row per line, values separated by blanks.
inline QByteArray Lines(const TRows& Rows)
{
    QByteArray text;
    for (const std::vector<double>& row : Rows) {
        for (size_t i = 0; i < row.size(); ++i)
            text += (i ? " " : "") + QByteArray::number(row[i], 'f', 12);
        text += '\n';
    }
    return text;
}

// cs2cs From To on the rows (in the axis order of From); one row of numbers per input row
// in the axis order of To, NaN where cs2cs answers "*". Empty when cs2cs cannot be run.
inline TRows Run(const QString& From, const QString& To, const TRows& Rows, const QStringList& Extra = {})
{
    QTemporaryDir home;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PROJ_NETWORK"), QStringLiteral("OFF"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
    env.insert(QStringLiteral("HOME"), home.path());
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("cs2cs"), QStringList{QStringLiteral("-f"), QStringLiteral("%.10f")} + Extra +
                                               QStringList{From, To});
    if (!process.waitForStarted())
        return {};
    process.write(Lines(Rows));
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    TRows out;
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    for (const QByteArray& line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        std::vector<double> values;
        for (const QByteArray& field : line.simplified().split(' ')) {
            bool ok = false;
            const double v = field.toDouble(&ok);
            values.push_back(ok ? v : std::nan(""));
        }
        out.push_back(values);
    }
    return out;
}

} // namespace cs2cs
