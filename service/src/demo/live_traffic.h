#pragma once
// A background thread that adds demo events at a steady rate, stamped with the current time, and runs the
// burst detector on each, so the console's polling sees new events, anomalies and alerts arrive.

#include "store/database.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace service::demo {

class LiveTraffic {
 public:
  using ErrorSink = std::function<void(const std::string&)>;

  // rate: events per second, above 0.
  LiveTraffic(store::Database& database, double rate, std::uint64_t seed, ErrorSink on_error);
  LiveTraffic(const LiveTraffic&) = delete;
  LiveTraffic& operator=(const LiveTraffic&) = delete;
  ~LiveTraffic();

  void stop();

 private:
  void run(double rate, std::uint64_t seed);

  store::Database& database_;
  ErrorSink on_error_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace service::demo
