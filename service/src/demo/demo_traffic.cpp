/*
 * Generates demo events from one seeded random engine, so the same seed, thresholds and episode
 * settings give the same sequence. next either continues a running episode, perhaps starts one, or
 * draws a background event from a weighted mix. Both paths end in make_event, which fills user,
 * address, place, source, severity and message from fixed tables chosen by the host's operating
 * system.
 */
#include "demo/demo_traffic.h"

#include "demo/burst_detector.h"

#include <array>

namespace service::demo {
namespace {

// Usernames come from the list for the host's operating system; make_event treats root and
// Administrator as privileged.
const std::array<const char*, 10> kWindowsUsers{"alice", "bob",   "carol", "dave",          "erin",
                                                "frank", "grace", "heidi", "Administrator", "svc_backup"};
const std::array<const char*, 10> kLinuxUsers{"alice",   "bob",    "carol",    "ivan",     "judy",
                                              "mallory", "deploy", "postgres", "www-data", "root"};
// Each entry is "City,Country", split at the comma for events from an outside address.
const std::array<const char*, 8> kAttackerPlaces{"Bucharest,Romania", "Sao Paulo,Brazil", "Lagos,Nigeria",
                                                 "Hanoi,Vietnam",     "Kyiv,Ukraine",     "Shenzhen,China",
                                                 "Jakarta,Indonesia", "Tehran,Iran"};
const std::array<const char*, 6> kWindowsFolders{"Documents",        "Desktop",  "Downloads",
                                                 "AppData\\Roaming", "Pictures", "Projects"};
const std::array<const char*, 6> kLinuxFolders{"/var/www/html", "/etc/nginx", "/var/log",
                                               "/srv/data",     "/tmp",       "/opt/app/config"};
const std::array<const char*, 8> kFileStems{"report", "invoice", "notes",  "backup",
                                            "config", "export",  "budget", "draft"};
const std::array<const char*, 6> kExtensions{".docx", ".xlsx", ".txt", ".pdf", ".conf", ".csv"};

// Background mix, in per mille.
struct Weighted {
  const char* type;
  int weight;
};
// Weights sum to 1000, so a roll from 0 to 999 always lands on an entry; if they summed to less,
// leftover rolls would fall to the last type.
const std::array<Weighted, 8> kBackgroundMix{{{"Login", 260},
                                              {"Logout", 150},
                                              {"Failed Login", 70},
                                              {"File Create", 150},
                                              {"File Modify", 230},
                                              {"File Delete", 90},
                                              {"Privilege Escalation", 30},
                                              {"Service Installed", 20}}};

}  // namespace

DemoTraffic::DemoTraffic(std::uint64_t seed, const store::Thresholds& thresholds, EpisodeSettings episodes)
    : random_(seed), episodes_(episodes) {
  hosts_ = {
      {"WIN-DC01", "Windows", "10.10.0.", "London", "United Kingdom"},
      {"WIN-FS02", "Windows", "10.10.0.", "London", "United Kingdom"},
      {"WIN-WS-ALICE", "Windows", "10.10.4.", "Manchester", "United Kingdom"},
      {"WIN-WS-BOB", "Windows", "10.10.4.", "Manchester", "United Kingdom"},
      {"WIN-HR-03", "Windows", "10.30.2.", "Lyon", "France"},
      {"WIN-FIN-07", "Windows", "10.40.8.", "Frankfurt", "Germany"},
      {"web-01", "Linux", "172.16.1.", "Amsterdam", "Netherlands"},
      {"web-02", "Linux", "172.16.1.", "Amsterdam", "Netherlands"},
      {"db-primary", "Linux", "172.16.2.", "Dublin", "Ireland"},
      {"build-runner", "Linux", "172.16.5.", "Toronto", "Canada"},
      {"vpn-gw", "Linux", "172.16.9.", "New York", "United States"},
      {"mail-relay", "Linux", "172.16.3.", "Stockholm", "Sweden"},
  };
  for (const auto& rule : burst_rules(thresholds)) {
    // The detector reports only when a count exceeds the threshold, so an episode needs threshold
    // + 1 events. Kinds needing more than longest_episode are left out, and with none left no
    // episode starts.
    const auto needed = rule.threshold + 1;
    if (needed <= episodes_.longest_episode) episode_kinds_.emplace_back(rule.event_type, needed);
  }
}

std::size_t DemoTraffic::pick(std::size_t count) {
  // Uniform index from 0 to count - 1; count must be at least one.
  return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_);
}

// Last octet 10 to 209, after the host's subnet prefix.
std::string DemoTraffic::internal_ip(const Host& host) { return host.subnet + std::to_string(10 + pick(200)); }

std::string DemoTraffic::external_ip() {
  static const std::array<const char*, 3> kDocumentationNets{"198.51.100.", "203.0.113.", "192.0.2."};
  // One of three fixed prefixes with a last octet from 1 to 254.
  return std::string(kDocumentationNets[pick(kDocumentationNets.size())]) + std::to_string(1 + pick(254));
}

store::Event DemoTraffic::next(std::int64_t unix_ms) {
  // A new episode is considered only when none is running, so episodes never overlap.
  if (!episode_) maybe_start_episode();
  return episode_ ? episode_event(unix_ms) : background(unix_ms);
}

void DemoTraffic::maybe_start_episode() {
  // Starts with probability start_probability per call: a draw in [0, 1) must fall below it.
  if (episode_kinds_.empty() || std::uniform_real_distribution<>(0, 1)(random_) >= episodes_.start_probability) return;
  const auto& [type, needed] = episode_kinds_[pick(episode_kinds_.size())];
  // Length lies between needed and one and a half times needed, capped at longest_episode: needed
  // 11 with a cap of 60 gives min(60, 16), so 11 to 16 events.
  const auto longest = std::min(episodes_.longest_episode, needed + needed / 2);
  const auto length = std::uniform_int_distribution<std::int64_t>(needed, std::max(needed, longest))(random_);
  // The outside address is chosen once, so every event of the episode shares it.
  episode_ = Episode{pick(hosts_.size()), type, length, external_ip()};
}

store::Event DemoTraffic::episode_event(std::int64_t unix_ms) {
  const auto& host = hosts_[episode_->host];
  // Only failed-login episodes carry the outside address; other kinds pass an empty one and get an
  // internal address and the host's own place.
  const bool attack = episode_->event_type == "Failed Login";
  auto event = make_event(unix_ms, host, episode_->event_type, attack ? episode_->attacker_ip : "");
  // The episode ends with its last event, so the next call may start another.
  if (--episode_->remaining == 0) episode_.reset();
  return event;
}

store::Event DemoTraffic::background(std::int64_t unix_ms) {
  // Example: roll 500 passes Login (→ 240), Logout (→ 90) and Failed Login (→ 20), then 20 < 150
  // picks File Create.
  int roll = static_cast<int>(pick(1000));
  const char* type = kBackgroundMix.back().type;
  for (const auto& entry : kBackgroundMix) {
    if (roll < entry.weight) {
      type = entry.type;
      break;
    }
    roll -= entry.weight;
  }
  const auto& host = hosts_[pick(hosts_.size())];
  // About a third of background failed logins come from an outside address.
  const bool from_outside = std::string(type) == "Failed Login" && pick(3) == 0;
  return make_event(unix_ms, host, type, from_outside ? external_ip() : "");
}

store::Event DemoTraffic::make_event(std::int64_t unix_ms, const Host& host, const std::string& type,
                                     const std::string& forced_ip) {
  const bool windows = host.operating_system == "Windows";
  store::Event event;
  event.unix_ms = unix_ms;
  event.hostname = host.name;
  event.type = type;
  event.operating_system = host.operating_system;
  event.username = windows ? kWindowsUsers[pick(kWindowsUsers.size())] : kLinuxUsers[pick(kLinuxUsers.size())];
  event.ip_address = forced_ip.empty() ? internal_ip(host) : forced_ip;
  if (forced_ip.empty()) {
    event.city = host.city;
    event.country = host.country;
  } else {
    // The place follows from the address's hash, so within one run the same address always maps to
    // the same place.
    const std::string place = kAttackerPlaces[std::hash<std::string>{}(forced_ip) % kAttackerPlaces.size()];
    const auto comma = place.find(',');
    event.city = place.substr(0, comma);
    event.country = place.substr(comma + 1);
  }
  const bool privileged = event.username == "root" || event.username == "Administrator";
  // Built for every event type, even those whose message ignores it, so each event makes these
  // draws; adding or reordering pick calls changes every later event for a seed.
  const std::string file =
      windows ? "C:\\Users\\" + event.username + "\\" + kWindowsFolders[pick(kWindowsFolders.size())] + "\\" +
                    kFileStems[pick(kFileStems.size())] + "-" + std::to_string(pick(9000) + 1000) +
                    kExtensions[pick(kExtensions.size())]
              : std::string(kLinuxFolders[pick(kLinuxFolders.size())]) + "/" + kFileStems[pick(kFileStems.size())] +
                    "-" + std::to_string(pick(9000) + 1000) + kExtensions[pick(kExtensions.size())];
  // Only the Linux folders under /etc and /opt can match, since Windows paths use backslashes.
  const bool system_path = file.find("/etc/") != std::string::npos || file.find("/opt/") != std::string::npos;

  event.severity = "info";
  if (type == "Login") {
    event.source = windows ? "Security" : "sshd";
    event.message = windows ? "Account " + event.username + " logged on from " + event.ip_address + " (logon type 10)"
                            : "Accepted publickey for " + event.username + " from " + event.ip_address + " port " +
                                  std::to_string(40000 + pick(20000)) + " ssh2";
  } else if (type == "Logout") {
    event.source = windows ? "Security" : "sshd";
    event.message = windows ? "Account " + event.username + " logged off"
                            : "Disconnected from user " + event.username + " " + event.ip_address;
  } else if (type == "Failed Login") {
    event.source = windows ? "Security" : "sshd";
    // A failed login on root or Administrator is critical, any other a warning.
    event.severity = privileged ? "critical" : "warning";
    event.message = windows ? "An account failed to log on: " + event.username + " from " + event.ip_address +
                                  " (unknown user name or bad password)"
                            : "Failed password for " + event.username + " from " + event.ip_address + " port " +
                                  std::to_string(40000 + pick(20000)) + " ssh2";
  } else if (type == "File Create" || type == "File Modify" || type == "File Delete") {
    event.source = windows ? "Sysmon" : "auditd";
    const std::string verb = type == "File Create" ? "created" : type == "File Modify" ? "modified" : "deleted";
    // File Create stays info; File Delete is critical under /etc or /opt and a warning elsewhere;
    // File Modify is a warning only under those paths.
    if (type == "File Delete") event.severity = system_path ? "critical" : "warning";
    if (type == "File Modify" && system_path) event.severity = "warning";
    event.message = "File " + verb + ": " + file + " by " + event.username;
  } else if (type == "Privilege Escalation") {
    event.source = windows ? "Security" : "sudo";
    // The reverse of failed logins: escalation by an already privileged account is only a warning.
    event.severity = privileged ? "warning" : "critical";
    event.message = windows ? "Special privileges assigned to new logon: " + event.username
                            : event.username + " : TTY=pts/" + std::to_string(pick(5)) + " ; PWD=/home/" +
                                  event.username + " ; USER=root ; COMMAND=/bin/bash";
  } else {
    // Reached by Service Installed and by any type not matched above.
    event.source = windows ? "System" : "systemd";
    event.severity = "warning";
    event.message = windows ? "A service was installed in the system: UpdaterSvc" + std::to_string(pick(100))
                            : "Created symlink /etc/systemd/system/multi-user.target.wants/agent" +
                                  std::to_string(pick(100)) + ".service";
  }
  return event;
}

}  // namespace service::demo
