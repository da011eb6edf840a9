/*
 * Connects the typed services of an album server to SOAP clients bound through its WSDL document.
 * The document is parsed first, then one client is made per port, then each service is built on
 * its client. This order is required, since every stage uses the one before.
 */
#include "modules/dbserver/ServerServices.h"

#include "modules/dbserver/ServerNamespaces.h"

#include <QFile>

namespace orvelasoap {

using platform::net::ESoapError;
using platform::net::SoapClient;
using platform::net::WsdlDocument;

ServerServices::ServerServices(platform::net::HttpClient& Http, const QByteArray& Wsdl, const QString& SourceName)
    : wsdl_(WsdlDocument::Parse(Wsdl, SourceName))
{
    // Sized up front because the slots are filled by enum value, not in sequence.
    clients_.resize(ServerPortTypes().size());
    // Bound in the order the connection has always made them: sessions first.
    const ServerPort order[] = {ServerPort::Sessions, ServerPort::Albums,  ServerPort::Trustees, ServerPort::Groups,
                                ServerPort::Users,    ServerPort::Maps,    ServerPort::Themes,   ServerPort::Folders,
                                ServerPort::Routes,   ServerPort::Waypoints, ServerPort::Projects, ServerPort::Pictures,
                                ServerPort::Compositions};
    // A new port must be added to the list above and counted here. A port left out would keep a
    // null slot, which Client() dereferences unchecked.
    static_assert(std::size(order) == 13);
    for (ServerPort p : order)
        clients_[size_t(p)] = std::make_unique<SoapClient>(Http, wsdl_, ServerServiceName(), ServerPortTypeOf(p).PortName(),
                                                           ServerSoapTypes(), ServerTypesNamespace());
    // The services are declared after clients_ and wsdl_ in the class, so they are destroyed
    // before the clients they were built on.
    sessions_ = std::make_unique<SessionsServiceIF>(Client(ServerPort::Sessions));
    albums_ = std::make_unique<AlbumsServiceIF>(Client(ServerPort::Albums));
    trustees_ = std::make_unique<TrusteesServiceIF>(Client(ServerPort::Trustees));
    groups_ = std::make_unique<GroupsServiceIF>(Client(ServerPort::Groups));
    users_ = std::make_unique<UsersServiceIF>(Client(ServerPort::Users));
    maps_ = std::make_unique<MapsServiceIF>(Client(ServerPort::Maps));
    themes_ = std::make_unique<ThemesServiceIF>(Client(ServerPort::Themes));
    folders_ = std::make_unique<FoldersServiceIF>(Client(ServerPort::Folders));
    routes_ = std::make_unique<RoutesServiceIF>(Client(ServerPort::Routes));
    waypoints_ = std::make_unique<WaypointsServiceIF>(Client(ServerPort::Waypoints));
    projects_ = std::make_unique<ProjectsServiceIF>(Client(ServerPort::Projects));
    pictures_ = std::make_unique<PicturesServiceIF>(Client(ServerPort::Pictures));
    compositions_ = std::make_unique<CompositionsServiceIF>(Client(ServerPort::Compositions));
}

ServerServices::~ServerServices() = default;

std::unique_ptr<ServerServices> ServerServices::FromFile(platform::net::HttpClient& Http, const QString& WsdlFile)
{
    QFile f(WsdlFile);
    if (!f.open(QIODevice::ReadOnly))
        throw ESoapError(QStringLiteral("Cannot open the WSDL file \"%1\": %2").arg(WsdlFile, f.errorString()));
    // The size is tested before reading, so an oversized file is never loaded into memory. A file
    // of exactly the limit is accepted.
    if (f.size() > platform::net::kMaxWsdlBytes)
        throw ESoapError(QStringLiteral("The WSDL file \"%1\" is too large").arg(WsdlFile));
    return std::make_unique<ServerServices>(Http, f.readAll(), WsdlFile);
}

} // namespace orvelasoap
