/*
 * Tests the page routes and HTTP helpers against one in-process host. PageHost builds a single
 * server for the whole suite, so its Stamps carry over from test to test. The served page has a
 * stray "</body>" after the first one, to show that the heartbeat script goes only before the
 * first. The tests cover any method getting the page uncached, unknown paths getting the 404 text,
 * /hb, /bye and /api/ping answering 204 and moving their stamps, and JSON and query decoding.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "client.h"

using namespace kordel;
using kordel::test::request;

namespace {

struct PageHost : ::testing::Test {
  static inline kordel::test::TestHost host;
  static inline Stamps stamps;
  static void SetUpTestSuite() {
    // The second "</body>" checks that the script is placed once, before the first.
    addPageRoutes(host.routes, servedPage("<html><body><p>x</p></body></html></body>"), stamps);
    host.start();
  }
};

}  // namespace

TEST(ServedPage, HeartbeatInsertedOnceBeforeFirstBodyEnd) {
  const auto page = servedPage("<body>a</body>b</body>");
  const auto at = page.find("<script>");
  ASSERT_NE(at, std::string::npos);
  // No second "<script>" after the first one found means the script was inserted exactly once.
  EXPECT_EQ(page.find("<script>", at + 1), std::string::npos);
  EXPECT_LT(at, page.find("</body>"));
  // Text before the first "</body>" stays as it was.
  EXPECT_EQ(page.substr(0, 7), "<body>a");
  EXPECT_NE(page.find("sendBeacon(\"/bye\")"), std::string::npos);
}

TEST_F(PageHost, PageAnswersAnyMethodWithNoStore) {
  for (auto method : {"GET", "POST", "PUT"}) {
    const auto r = request(host.port(), method, "/");
    EXPECT_EQ(r.status, 200) << method;
    EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(r.header("Cache-Control"), "no-store");
    EXPECT_NE(r.body.find("/hb"), std::string::npos);
  }
}

TEST_F(PageHost, UnknownPathsGetThe404ErrorReply) {
  // Matching is exact and case-sensitive: a trailing slash or upper case does not reach the route.
  for (auto path : {"/index.html", "/favicon.ico", "/hb/", "/api/ping/", "/API/PING"}) {
    const auto r = request(host.port(), "GET", path);
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_EQ(r.body, "404 page not found\n");
    EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
  }
}

TEST_F(PageHost, HeartbeatGoodbyeAndPingSetTheirStamps) {
  for (auto method : {"GET", "POST", "DELETE"}) {
    for (auto path : {"/hb", "/bye", "/api/ping", "/hb?x=1"}) {
      const auto r = request(host.port(), method, path);
      EXPECT_EQ(r.status, 204) << method << ' ' << path;
      EXPECT_TRUE(r.body.empty());
    }
  }
  const auto before = now();
  request(host.port(), "POST", "/bye");
  EXPECT_GE(stamps.goodbye.load(), before);
  // The /hb requests in the loop came before this /bye, so the heartbeat stamp stays earlier.
  EXPECT_LT(stamps.heartbeat.load(), stamps.goodbye.load());
  request(host.port(), "GET", "/");
  // Loading the page counts as a heartbeat.
  EXPECT_GT(stamps.heartbeat.load(), stamps.goodbye.load());
  const auto hb = stamps.heartbeat.load();
  request(host.port(), "GET", "/nothing-here");  // a 404 is no page load
  EXPECT_EQ(stamps.heartbeat.load(), hb);
}

TEST(HttpHelpers, JsonEscapesMarkupAndReplacesBadUtf8) {
  EXPECT_EQ(jsonText({{"p", "<a>&\xff"}}), "{\"p\":\"\\u003ca\\u003e\\u0026\xef\xbf\xbd\"}");
  EXPECT_EQ(queryValue("a=1&port=2237&x", "port"), "2237");
  EXPECT_EQ(queryValue("name=%C3%A6%20b", "name"), "æ b");
  EXPECT_FALSE(queryValue("a=1", "b").has_value());
  EXPECT_TRUE(queryFlag("d=1", "d"));
  // Only the exact value "1" counts as set.
  for (auto q : {"d=true", "d=01", "d", ""}) EXPECT_FALSE(queryFlag(q, "d")) << q;
}
