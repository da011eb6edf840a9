/*
 * Turns a caught Exception or std::exception into one displayed message followed by EAbort.
 * ShowErrorAndAbort picks the text and hands it to the client or, without one, to the process-wide
 * fallback, which SetErrorFallback replaces under a mutex. The raise helpers build their messages
 * from the upper-cased name.
 */
#include "model/OrvelaErrors.h"

#include "model/OrvelaIntf.h"

#include <QMutex>
#include <QtGlobal>
#include <exception>

const char* const SAlbumReadOnly = "Photoalbum is read-only.";
const char* const SNotImplemented = "Not implemented.";
const char* const SInvalidAttributeName = "Invalid attribute name: ";
const char* const SInvalidOptionName = "Invalid option name: ";
const char* const SNotSupportedForSeries = "Not supported for picMulti.";
const char* const SPictureHasParent = "Picture has already a parent.";
const char* const SCircularReference = "Circular reference: New ancestor node is already subordinated to current node";
const char* const SOpenWarningPrefix = "Warning: ";

namespace {

QMutex& FallbackLock()
{
    static QMutex m;
    return m;
}

TErrorFallback& Fallback()
{
    static TErrorFallback f;
    return f;
}

void ShowWithoutClient(const QString& text)
{
    // The callback is copied under the lock and called after its release. The mutex is not
    // recursive, so a callback that calls SetErrorFallback would otherwise deadlock.
    TErrorFallback f;
    {
        QMutexLocker lock(&FallbackLock());
        f = Fallback();
    }
    if (f)
        f(text);
    else
        qWarning("Error: %s", qUtf8Printable(text));
}

} // namespace

QString NormalizeName(const QString& name)
{
    return name.toUpper();
}

void RaiseInvalidAttributeName(const QString& name)
{
    throw Exception(QString::fromLatin1(SInvalidAttributeName) + NormalizeName(name));
}

void RaiseInvalidOptionName(const QString& name)
{
    throw Exception(QString::fromLatin1(SInvalidOptionName) + NormalizeName(name));
}

void ShowErrorAndAbort(IOrvelaClient* client)
{
    QString text;
    // Rethrowing the exception in flight lets this one function sort it by type; outside a catch
    // block the bare throw would end in std::terminate.
    try {
        throw;
    } catch (const EAbort&) {
        throw;
    } catch (const Exception& e) {
        text = e.Message();
    } catch (const std::exception& e) {
        text = QString::fromLocal8Bit(e.what());
    }
    // Anything else is no failure of ours and travels on unchanged.
    if (client)
        client->ShowError(text);
    else
        ShowWithoutClient(text);
    throw EAbort();
}

void SetErrorFallback(TErrorFallback fallback)
{
    QMutexLocker lock(&FallbackLock());
    Fallback() = std::move(fallback);
}

QString MakeUniqueName(const QString& name, const std::function<bool(const QString&)>& taken)
{
    if (name.isEmpty() || !taken(name))
        return name;
    // With "Trip" and "Trip (2)" taken, n stops at 3 and gives "Trip (3)". The loop ends only when
    // taken returns false.
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)").arg(name).arg(n);
        if (!taken(candidate))
            return candidate;
    }
}
