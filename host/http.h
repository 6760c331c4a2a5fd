// The HTTP layer: plain request and reply values, the reply helpers every route uses,
// and a synchronous Beast server (one thread per connection) that maps the two.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kordel {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;  // as sent: "GET", "POST", "OPTIONS", ...
  std::string path;    // the target up to '?'
  std::string query;   // the raw text after '?', empty when there is none
  Headers headers;     // in arrival order; a name may occur more than once
  std::string body;
  bool bodyTooLarge = false;  // the body passed the server's limit and was not read

  // The first header of that name (case-insensitive), if any.
  std::optional<std::string> header(std::string_view name) const;
  std::size_t headerCount(std::string_view name) const;
};

struct Reply {
  int status = 200;
  Headers headers;
  std::string body;
};

// The one error form of every route: status, text/plain, nosniff, message and a line feed.
Reply errorReply(int status, std::string_view message);
Reply noContent();
// JSON text with invalid UTF-8 as U+FFFD and < > & escaped, as every JSON reply is written.
std::string jsonText(const nlohmann::json& value);
// 200, Content-Type application/json, the JSON text and one line feed.
Reply jsonReply(const nlohmann::json& value);
// The same for JSON text written by hand (where member order matters); it must come from jsonText.
Reply jsonLine(std::string json);

// Query parameters, percent-decoded; a missing one reads as empty.
std::optional<std::string> queryValue(std::string_view query, std::string_view name);
// A query boolean is true exactly when its value is "1".
bool queryFlag(std::string_view query, std::string_view name);

using Handler = std::function<Reply(const Request&)>;

// Runs work on a thread of its own, not waiting for it; false when no thread could be made, and
// then the work never runs. startThread is the real one; tests put in one that fails.
using ThreadStarter = std::function<bool(std::function<void()> work)>;
bool startThread(std::function<void()> work);

// Bodies above this are not read; the request reaches its route with bodyTooLarge set.
constexpr std::size_t kBodyLimit = 16 * 1024 * 1024;

// How many connections the server keeps and for how long one may wait for its next request.
// Every connection has a thread of its own; idle ones are what a stray local program piles up.
struct ServerLimits {
  // Connections held at once. One more closes the connection that has waited longest for a
  // request (or for its reply to be taken); one that is running a route is never closed.
  std::size_t connections = 128;
  // A connection that has waited this long for its next request, or for the client to take its
  // reply, is closed.
  std::chrono::steady_clock::duration idle = std::chrono::seconds(60);
  // The clock idle time is measured by; the steady clock when empty. Tests move one by hand.
  std::function<std::chrono::steady_clock::time_point()> now;
};

class Server {
 public:
  explicit Server(Handler handler, ThreadStarter start = startThread, ServerLimits limits = {})
      : handler_(std::move(handler)), start_(std::move(start)), limits_(std::move(limits)) {}
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server();
  struct Impl;  // the listener and the connections, shared with the threads that serve them
  struct Connection;

  // Opens the listener; false with the system's text in error when that fails.
  bool listen(const std::string& address, std::uint16_t port, std::string& error);
  std::uint16_t port() const { return port_; }
  // Accepts until the process ends; each connection is served on a thread of its own. A
  // connection that gets no thread is closed unanswered, and accepting goes on. A second thread
  // closes connections idle for longer than the limit.
  void run();
  // Connections open now (served or waiting); what the tests watch.
  std::size_t connectionCount() const;

 private:
  std::shared_ptr<Impl> impl_;
  Handler handler_;
  ThreadStarter start_;
  ServerLimits limits_;
  std::uint16_t port_ = 0;
};

}  // namespace kordel
