#pragma once
// City and country of an IP address, offline, from mmdb databases (DB-IP's lite city database: one file for IPv4,
// one for IPv6). Opened once; lookups only read the mapped files, so any thread may call locate().

#include <qw/result.h>

#include <memory>
#include <string>
#include <vector>

namespace service::geo {

// What the database's licence (CC BY 4.0) asks of whoever shows its results.
inline constexpr const char* kLocationAttribution =
    "IP geolocation by DB-IP (https://db-ip.com), the IP to City Lite database, licensed under CC BY 4.0\n"
    "(https://creativecommons.org/licenses/by/4.0/).";

struct Location {
  std::string city;
  std::string country;
};

class IpLocator {
 public:
  // No databases: every public address has an empty location (local ones still read as the local network).
  IpLocator();
  // Each path that exists is opened; a file that exists but is not a database is an error.
  static qw::Result<std::unique_ptr<IpLocator>> open(const std::vector<std::string>& paths);
  IpLocator(const IpLocator&) = delete;
  IpLocator& operator=(const IpLocator&) = delete;
  ~IpLocator();

  Location locate(const std::string& ip_address) const;
  // Drops the mapped pages that lookups have read from this process's resident set (they stay in the page cache).
  void release_memory() const;
  std::size_t database_count() const { return databases_.size(); }

 private:
  struct Database;
  std::vector<std::unique_ptr<Database>> databases_;
};

// The databases installed beside the program: <prefix>/share/quellwatch/dbip-city-ipv{4,6}.mmdb for a program in
// <prefix>/bin (the build tree has the same layout).
std::vector<std::string> installed_database_paths(const std::string& program_path);

}  // namespace service::geo
