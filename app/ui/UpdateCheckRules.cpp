#include "app/ui/UpdateCheckRules.h"

#include "platform/net/ProxyList.h"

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
    return std::trunc(std::fabs(Now - Last)) >= days;
}

bool ParseUpdateProxyList(const QString& List, QString& Server, int& Port)
{
    return platform::net::ParseProxyList(List, Server, Port);
}

QString ProxyListFromVariable(const QString& Value)
{
    return platform::net::ProxyListFromVariable(Value);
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
