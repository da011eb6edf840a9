// The tests' loopback HTTP server: stopped at once after its start, it still ends, every time.

#include "platform/testing/LoopbackHttpServer.h"

#include <gtest/gtest.h>

using testsupport::LoopbackHttpServer;

namespace {

TEST(LoopbackHttpServer, StopRightAfterStartEndsTheServer)
{
    // A stop that came before the accept loop would leave it running and hang the join.
    for (int i = 0; i < 100; ++i) {
        LoopbackHttpServer s;
        ASSERT_GT(s.Start(), 0);
        EXPECT_TRUE(s.Running());
        s.Stop();
        EXPECT_FALSE(s.Running()) << "round " << i;
    }
    for (int i = 0; i < 50; ++i) {
        LoopbackHttpServer s;
        ASSERT_GT(s.Start(), 0); // the destructor stops it
    }
}

TEST(LoopbackHttpServer, ServesUntilStopped)
{
    LoopbackHttpServer s;
    s.Stop(); // not started: nothing to do
    s.Server.Get("/ping", [](const httplib::Request&, httplib::Response& r) { r.set_content("pong", "text/plain"); });
    const int port = s.Start();
    ASSERT_GT(port, 0);
    EXPECT_EQ(s.Port(), port);
    EXPECT_EQ(s.Url("/ping"), "http://127.0.0.1:" + std::to_string(port) + "/ping");
    {
        httplib::Client c("127.0.0.1", port);
        const auto r = c.Get("/ping");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->body, "pong");
    }
    s.Stop();
    EXPECT_FALSE(s.Server.is_running());
    EXPECT_FALSE(s.Running());
    s.Stop(); // twice is harmless
}

} // namespace
