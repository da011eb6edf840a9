/*
 * Turns the proxy named by the environment into a one-entry list and reads host and port back out
 * of such a list; the two directions share nothing but its "http=host:port" text.
 */
#include "platform/net/ProxyList.h"

#include "platform/rtl/SysUtils.h"

#include <QUrl>

namespace platform::net {

QString ProxyListFromVariable(const QString& Value)
{
    const QString& v = Value;
    if (v.isEmpty())
        return {};
    const QUrl url(v.contains(QLatin1String("://")) ? v : QStringLiteral("http://") + v);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    return QStringLiteral("http=%1:%2").arg(url.host()).arg(url.port(80));
}

QString ProxyListFromEnvironment()
{
    QString value = qEnvironmentVariable("http_proxy").trimmed();
    if (value.isEmpty())
        value = qEnvironmentVariable("HTTP_PROXY").trimmed();
    return ProxyListFromVariable(value);
}

bool ParseProxyList(const QString& List, QString& Host, int& Port)
{
    const qsizetype at = List.indexOf(QLatin1String("http="));
    // Host and Port keep their old values when there is no entry.
    if (at < 0)
        return false;
    QString entry = List.mid(at + 5);
    const qsizetype blank = entry.indexOf(QLatin1Char(' '));
    if (blank >= 0)
        entry.truncate(blank);
    entry = entry.trimmed();
    const qsizetype colon = entry.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        Host = entry.left(colon);
        Port = StrToInt(entry.mid(colon + 1));
    } else {
        Host = entry;
        Port = 0;
    }
    return true;
}

} // namespace platform::net
