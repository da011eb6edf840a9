/*
 * Free functions without shared state: they decide from interval and dates whether a check is due,
 * build the form body that reports it, and read the proxy setting and the server's answer.
 * ProxyListFromVariable writes the list form that ParseUpdateProxyList takes apart.
 */
#include "app/ui/UpdateCheckRules.h"

#include <QUrl>

#include <cmath>

QString UpdateIntervalWord(uint8_t Interval)
{
    switch (Interval) {
    case 1:
        return QStringLiteral("daily");
    case 2:
        return QStringLiteral("weekly");
    case 3:
        return QStringLiteral("monthly");
    case 255:
        return QStringLiteral("manual");
    default:
        return QStringLiteral("none");
    }
}

bool UpdateCheckDue(uint8_t Interval, TDateTime Last, TDateTime Now)
{
    int days = 0;
    switch (Interval) {
    case 1:
        days = 1;
        break;
    case 2:
        days = 7;
        break;
    case 3:
        days = 30;
        break;
    default:
        return false;
    }
    if (Last <= 0)
        return true;
    // The part of a day is dropped: at a weekly interval a gap of 6.9 days counts as 6 and waits,
    // 7.0 is due.
    return std::trunc(std::fabs(Now - Last)) >= days;
}

bool ParseUpdateProxyList(const QString& List, QString& Server, int& Port)
{
    const qsizetype at = List.indexOf(QLatin1String("http="));
    if (at < 0)
        return false;
    QString entry = List.mid(at + 5);
    const qsizetype blank = entry.indexOf(QLatin1Char(' '));
    if (blank >= 0)
        entry.truncate(blank);
    entry = entry.trimmed();
    const qsizetype colon = entry.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        // Converted before either output is assigned, so a port that raises leaves Server and Port
        // as they were.
        Port = StrToInt(entry.mid(colon + 1));
        Server = entry.left(colon);
    } else {
        Server = entry;
        // 0 tells the caller that the entry named no port.
        Port = 0;
    }
    return true;
}

QString ProxyListFromVariable(const QString& Value)
{
    if (Value.isEmpty())
        return {};
    // Without a scheme QUrl would take the host of "proxy:8080" for the scheme.
    const QUrl url(Value.contains(QLatin1String("://")) ? Value : QStringLiteral("http://") + Value);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    return QStringLiteral("http=%1:%2").arg(url.host()).arg(url.port(80));
}

QByteArray UpdateRequestBody(const QString& Product, const QString& Version, const QString& IntervalWord)
{
    return "product=" + QUrl::toPercentEncoding(Product) + "&version=" + QUrl::toPercentEncoding(Version) +
           "&interval=" + QUrl::toPercentEncoding(IntervalWord);
}

bool ReplyMeansNewVersion(const QByteArray& Body)
{
    return Body == "false";
}
