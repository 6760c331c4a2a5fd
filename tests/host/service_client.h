// Requests to the guarded services as the page sends them: POST with the marker header.
#pragma once
#include <boost/asio/write.hpp>
#include <cctype>
#include <filesystem>
#include <random>
#include <string>

#include "client.h"
#include "guard.h"

namespace kordel::test {

inline Response post(std::uint16_t port, const std::string& target, const std::string& body = {}) {
  return request(port, "POST", target, {{std::string(kordel::kMarkerHeader), std::string(kordel::kMarker)}}, body);
}

// Sends only the header of a request whose body would pass the server's limit, and reads the reply.
inline Response postHeadOnly(std::uint16_t port, const std::string& target, std::size_t contentLength) {
  namespace bhttp = boost::beast::http;
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  const std::string head = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
                           std::string(kordel::kMarkerHeader) + ": " + std::string(kordel::kMarker) +
                           "\r\nContent-Length: " + std::to_string(contentLength) + "\r\n\r\n";
  boost::asio::write(socket, boost::asio::buffer(head));
  boost::beast::flat_buffer buffer;
  bhttp::response<bhttp::string_body> res;
  bhttp::read(socket, buffer, res);
  Response out;
  out.status = res.result_int();
  for (auto& f : res) out.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
  out.body = res.body();
  return out;
}

inline std::string percentEncode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '.' || c == '_' || c == '-') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// A fresh folder under the system's temp folder, with the given name inside it.
inline std::filesystem::path tempFolder(const std::string& name) {
  std::random_device rd;
  const auto dir = std::filesystem::temp_directory_path() / ("kordel-test-" + std::to_string(rd())) / name;
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace kordel::test
