#pragma once
// Where the album server's names live: the namespace of every port type and the one of its
// records and faults, on the domain the build names (FOTARIUM_ALBUM_SERVER_DOMAIN), and the
// service's name in its WSDL.

#include <QString>

namespace orvelasoap {

QString ServerDomain();            // e.g. "http://www.brevan.example"
QString ServerClientNamespace();   // <domain>/orvelina/client
QString ServerTypesNamespace();    // <domain>/orvelina/client/types
QString ServerServiceName();       // "OrvelaService"

} // namespace orvelasoap
