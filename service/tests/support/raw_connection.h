#pragma once
// A plain TCP connection to 127.0.0.1, for requests no HTTP client library would send.

#include <chrono>
#include <string>

namespace service::test_support {

class RawConnection {
 public:
  explicit RawConnection(int port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  // Sends all of it; false when the peer has closed.
  bool send(const std::string& bytes);
  void close_write_side();
  // Everything the server sends until it closes the connection or `quiet` passes without a byte.
  std::string read_until_closed(std::chrono::milliseconds quiet);
  // Whether the server has closed its side, waiting at most `wait`.
  bool closed_by_server(std::chrono::milliseconds wait);

 private:
  int fd_ = -1;
};

}  // namespace service::test_support
