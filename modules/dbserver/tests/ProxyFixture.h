/*
 * Passes test requests on to a local server and counts what it let through and what it turned
 * away. The constructor registers one handler for GET and POST, so Start comes after it and the
 * counters are read once requests have run. Forward checks the credentials, cuts the target down
 * to a path, repeats the request and copies back status and body.
 */
#pragma once
// An HTTP proxy for tests: takes requests in absolute form, checks basic authentication
// when credentials are set (407 otherwise) and hands every request to one target server,
// whatever host it names.

#include "platform/testing/LoopbackHttpServer.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <mutex>
#include <string>

class ProxyFixture {
public:
    ProxyFixture(int TargetPort, const QString& User = {}, const QString& Password = {}) : target_(TargetPort)
    {
        // For user "u" and password "p" this is "Basic dTpw". Without a user the string stays
        // empty and Forward skips the check, even if a password was given.
        if (!User.isEmpty())
            expected_ = "Basic " + (User + u':' + Password).toUtf8().toBase64().toStdString();
        const auto handle = [this](const httplib::Request& Req, httplib::Response& Res) { Forward(Req, Res); };
        http_.Server.Get(".*", handle);
        http_.Server.Post(".*", handle);
    }
    bool Start() { return http_.Start() > 0; }
    int Port() const { return http_.Port(); }
    QString Address() const { return QStringLiteral("127.0.0.1:%1").arg(http_.Port()); }
    int Forwarded() const { return forwarded_; }
    int Refused() const { return refused_; }

private:
    void Forward(const httplib::Request& Req, httplib::Response& Res)
    {
        if (!expected_.empty() && Req.get_header_value("Proxy-Authorization") != expected_) {
            ++refused_;
            Res.status = 407;
            Res.set_header("Proxy-Authenticate", "Basic realm=\"test\"");
            return;
        }
        // Absolute form "http://host:port/path?query": keep the path and query.
        std::string target = Req.target;
        if (const size_t scheme = target.find("://"); scheme != std::string::npos) {
            const size_t slash = target.find('/', scheme + 3);
            target = slash == std::string::npos ? "/" : target.substr(slash);
        }
        httplib::Client c("127.0.0.1", target_);
        httplib::Headers h;
        // Just these headers are copied, so the proxy credentials do not reach the target.
        for (const char* name : {"SOAPAction", "Accept"})
            if (Req.has_header(name))
                h.emplace(name, Req.get_header_value(name));
        const httplib::Result r = Req.method == "POST"
                                      ? c.Post(target, h, Req.body, Req.get_header_value("Content-Type"))
                                      : c.Get(target, h);
        if (!r) {
            Res.status = 502;
            return;
        }
        // Any answer counts, also an error status from the target; a failed connection gives 502
        // and is not counted.
        ++forwarded_;
        Res.status = r->status;
        Res.set_content(r->body, r->get_header_value("Content-Type"));
    }

    testsupport::LoopbackHttpServer http_;
    int target_;
    std::string expected_;
    // Atomic because the HTTP library runs handlers on its own threads while the test reads the
    // counts.
    std::atomic<int> forwarded_{0};
    std::atomic<int> refused_{0};
};
