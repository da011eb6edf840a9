#pragma once
// The system's proxy as a proxy list ("http=host:port ftp=..."), and the rule by which the
// program takes the proxy of plain HTTP from such a list.

#include <QString>

namespace platform::net {

// The http_proxy variable (else HTTP_PROXY), a URL or a host with an optional port, as
// "http=host:port" (port 80 when none is given); empty when it names no host. Credentials
// in the variable stay out of the list.
QString ProxyListFromEnvironment();
QString ProxyListFromVariable(const QString& Value);
// The first "http=" entry: the text after it up to the next blank, trimmed, split at the
// first ":" into host and port (no ":" gives port 0). False without such an entry; a port
// that is no number raises EConvertError, with Host already set.
bool ParseProxyList(const QString& List, QString& Host, int& Port);

} // namespace platform::net
