#pragma once
// A fixture server with a client bound to it the way a connection binds: the WSDL fetched
// over HTTP, every port type bound through it, a session logged on with an album open.

#include "modules/dbserver/ServerServices.h"
#include "modules/dbserver/tests/fixture/AlbumServerFixture.h"

#include <gtest/gtest.h>

#include <memory>

struct ServerTestClient {
    explicit ServerTestClient(bool DocumentLiteral, albumserver::AlbumServerFixture::Options O = {})
        : Server([&] {
              O.DocumentLiteral = DocumentLiteral;
              return O;
          }())
    {
        Server.WithModel([this](albumserver::AlbumServerModel& m) {
            m.AddUser(QStringLiteral("anna"), QStringLiteral("geheim"), QStringLiteral("Anna Berg"));
            Album = m.AddAlbum(QStringLiteral("Sommer"));
            return 0;
        });
        if (!Server.Start())
            throw Exception(QStringLiteral("the fixture found no free port"));
        Http.SetTimeoutMs(10000);
        const platform::net::HttpResponse wsdl = Http.Get(Server.WsdlUrl());
        if (wsdl.Status != 200)
            throw Exception(QStringLiteral("WSDL answered %1").arg(wsdl.Status));
        Services = std::make_unique<orvelasoap::ServerServices>(Http, wsdl.Body, Server.WsdlUrl());
    }

    // Logs on as anna and opens the album.
    int64_t LogOn()
    {
        const QByteArray challenge = Services->Sessions().requestAccess();
        Session = Services->Sessions().logon(challenge, QByteArray(16, '\0'), QStringLiteral("anna"), QStringLiteral("geheim"), 60);
        Services->Sessions().openAlbum(Session, Album);
        return Session;
    }

    albumserver::AlbumServerFixture Server;
    platform::net::HttpClient Http;
    std::unique_ptr<orvelasoap::ServerServices> Services;
    int64_t Album = 0;
    int64_t Session = 0;
};
