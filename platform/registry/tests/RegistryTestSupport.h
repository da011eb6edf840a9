#pragma once
// Helpers of the registry tests and their writer process.

#include "platform/registry/RegistryStore.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace registrytest {

// The blob the looping writer stores in round n; its size varies from round to round.
inline QByteArray Blob(int n, int size)
{
    QByteArray blob(size + (n % 97) * 13, Qt::Uninitialized);
    for (qsizetype j = 0; j < blob.size(); ++j)
        blob[j] = char((n * 31 + j) & 0xff);
    return blob;
}

// Message of the ERegistryException that f raises, or "<no error>".
template <typename F>
QString ErrorOf(F&& f)
{
    try {
        f();
    } catch (const ERegistryException& e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

inline QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

inline bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace registrytest
