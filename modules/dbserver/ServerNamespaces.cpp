/*
 * Builds the client and types namespaces on one domain compiled in by the build, so a change of
 * that macro moves both; without it, compilation stops.
 */
#include "modules/dbserver/ServerNamespaces.h"

#ifndef FOTARIUM_ALBUM_SERVER_DOMAIN
#error "FOTARIUM_ALBUM_SERVER_DOMAIN names the domain of the album server's namespaces"
#endif

namespace orvelasoap {

QString ServerDomain()
{
    return QStringLiteral(FOTARIUM_ALBUM_SERVER_DOMAIN);
}

QString ServerClientNamespace()
{
    return ServerDomain() + QStringLiteral("/orvelina/client");
}

QString ServerTypesNamespace()
{
    return ServerDomain() + QStringLiteral("/orvelina/client/types");
}

QString ServerServiceName()
{
    return QStringLiteral("OrvelaService");
}

} // namespace orvelasoap
