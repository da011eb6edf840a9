#pragma once
// The thirteen port types of one album server, each bound through the server's WSDL
// document (service "OrvelaService", port "<PortType>Port") with a SOAP client of its own
// over one HTTP client.

#include "modules/dbserver/ServerPortTypes.h"
#include "platform/net/HttpClient.h"
#include "platform/net/SoapClient.h"
#include "platform/net/WsdlReader.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace orvelasoap {

class ServerServices {
public:
    // The WSDL as text (SourceName names it in errors) or as a file; ESoapError when a port
    // is missing or the document is none.
    ServerServices(platform::net::HttpClient& Http, const QByteArray& Wsdl, const QString& SourceName);
    static std::unique_ptr<ServerServices> FromFile(platform::net::HttpClient& Http, const QString& WsdlFile);
    ServerServices(const ServerServices&) = delete;
    ServerServices& operator=(const ServerServices&) = delete;
    ~ServerServices();

    SessionsServiceIF& Sessions() { return *sessions_; }
    AlbumsServiceIF& Albums() { return *albums_; }
    TrusteesServiceIF& Trustees() { return *trustees_; }
    GroupsServiceIF& Groups() { return *groups_; }
    UsersServiceIF& Users() { return *users_; }
    MapsServiceIF& Maps() { return *maps_; }
    ThemesServiceIF& Themes() { return *themes_; }
    FoldersServiceIF& Folders() { return *folders_; }
    RoutesServiceIF& Routes() { return *routes_; }
    WaypointsServiceIF& Waypoints() { return *waypoints_; }
    ProjectsServiceIF& Projects() { return *projects_; }
    PicturesServiceIF& Pictures() { return *pictures_; }
    CompositionsServiceIF& Compositions() { return *compositions_; }

    // The SOAP client of a port type, for calls by the operation table.
    platform::net::SoapClient& Client(ServerPort Port) { return *clients_[size_t(Port)]; }
    const platform::net::WsdlDocument& Wsdl() const { return wsdl_; }

private:
    platform::net::WsdlDocument wsdl_;
    std::vector<std::unique_ptr<platform::net::SoapClient>> clients_; // by ServerPort
    std::unique_ptr<SessionsServiceIF> sessions_;
    std::unique_ptr<AlbumsServiceIF> albums_;
    std::unique_ptr<TrusteesServiceIF> trustees_;
    std::unique_ptr<GroupsServiceIF> groups_;
    std::unique_ptr<UsersServiceIF> users_;
    std::unique_ptr<MapsServiceIF> maps_;
    std::unique_ptr<ThemesServiceIF> themes_;
    std::unique_ptr<FoldersServiceIF> folders_;
    std::unique_ptr<RoutesServiceIF> routes_;
    std::unique_ptr<WaypointsServiceIF> waypoints_;
    std::unique_ptr<ProjectsServiceIF> projects_;
    std::unique_ptr<PicturesServiceIF> pictures_;
    std::unique_ptr<CompositionsServiceIF> compositions_;
};

} // namespace orvelasoap
