#pragma once
// The update check's rules without the network: when it is due, the request's body, the
// reply that means a new version, and the system proxy list.

#include "platform/rtl/SysUtils.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

// "daily", "weekly", "monthly", "manual" (255) or "none".
QString UpdateIntervalWord(uint8_t Interval);
// Whole days between Now and Last (direction ignored) against 1, 7 or 30; a check that
// never ran is always due; any other interval is never due.
bool UpdateCheckDue(uint8_t Interval, TDateTime Last, TDateTime Now);
// The "http=" entry of a proxy list: false without one. A port that is not a number
// raises EConvertError.
bool ParseUpdateProxyList(const QString& List, QString& Server, int& Port);
// The proxy list of the system's proxy setting (the http_proxy variable: a URL, or a host
// with an optional port): "http=host:port", port 80 when none is given; empty when the
// value names no host.
QString ProxyListFromVariable(const QString& Value);
// "product=…&version=…&interval=…", each value urlencoded.
QByteArray UpdateRequestBody(const QString& Product, const QString& Version, const QString& IntervalWord);
// Only the exact body "false" means a newer version exists.
bool ReplyMeansNewVersion(const QByteArray& Body);
