/*
 * Builds the message for a channel's next send from its due rows: a single alert when the budget
 * allows, otherwise a digest grouping alerts by host. hosts_by_importance ranks the hosts,
 * hosts_that_fit decides how many of them fit the channel's size limit, and digest assembles the
 * subject, one line per host and, as room allows, up to 50 detail lines. Rows of hosts left out
 * are not in the batch and stay due, and a closing line says more hosts follow.
 */
#include "deliver/digest.h"

#include "store/utc_time.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace service::deliver {
namespace {

// At most this many alert lines follow the host lines in one digest.
constexpr std::size_t kDetailLines = 50;

struct HostCounts {
  std::string host;
  bool is_new = false;
  std::int64_t total = 0;
  std::int64_t oldest_ms = 0;
  std::map<std::string, std::int64_t> per_type;
};

// Counts each host's rows and marks as new any host absent from named, the hosts named in messages
// sent within the window.
std::vector<HostCounts> hosts_by_importance(const std::vector<PendingDelivery>& rows,
                                            const std::set<std::string>& named) {
  std::map<std::string, HostCounts> by_host;
  for (const auto& row : rows) {
    auto [entry, added] = by_host.try_emplace(row.hostname);
    auto& counts = entry->second;
    // The host's first row sets oldest_ms, so the min below starts from a real time.
    if (added) counts = {row.hostname, !named.contains(row.hostname), 0, row.alert_ms, {}};
    ++counts.total;
    counts.oldest_ms = std::min(counts.oldest_ms, row.alert_ms);
    ++counts.per_type[row.type];
  }
  std::vector<HostCounts> hosts;
  for (auto& [host, counts] : by_host) hosts.push_back(std::move(counts));
  // Ascending order: hosts not yet named come first, then fewer alerts before more, then the
  // earlier first alert, then the name. Example: a new host with 5 alerts comes before a named
  // host with 1.
  std::sort(hosts.begin(), hosts.end(), [](const HostCounts& a, const HostCounts& b) {
    return std::tuple(!a.is_new, a.total, a.oldest_ms, a.host) < std::tuple(!b.is_new, b.total, b.oldest_ms, b.host);
  });
  return hosts;
}

// "db-01 (new): 3 Failed Login Burst, 1 Mass File Deletion", the most frequent type first.
std::string host_line(const HostCounts& counts) {
  std::vector<std::pair<std::string, std::int64_t>> types(counts.per_type.begin(), counts.per_type.end());
  // stable_sort keeps the map's alphabetical order among types with equal counts.
  std::stable_sort(types.begin(), types.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string line = counts.host + (counts.is_new ? " (new):" : ":");
  for (std::size_t i = 0; i < types.size(); ++i) {
    line += (i == 0 ? " " : ", ") + std::to_string(types[i].second) + " " + types[i].first;
  }
  return line;
}

std::string minutes_text(std::int64_t span_ms) {
  // Rounds up to whole minutes, at least one: 61000 ms gives "2 minutes", and 0 ms gives "minute",
  // as in "in the last minute".
  const auto minutes = std::max<std::int64_t>(1, (span_ms + 59'999) / 60'000);
  return minutes == 1 ? "minute" : std::to_string(minutes) + " minutes";
}

constexpr std::string_view kMoreHosts = "\nMore hosts follow in the next message.";

std::string digest_subject(std::size_t alerts, const std::vector<HostCounts>& hosts, std::size_t covered,
                           std::int64_t span_ms) {
  // The host is named only when one is covered, and hosts.front() is that host because the covered
  // ones come first in order.
  return "Quellwatch: " + alerts_text(alerts) + " on " +
         (covered == 1 ? hosts.front().host : std::to_string(covered) + " hosts") + " in the last " +
         minutes_text(span_ms);
}

// How many of the hosts, in order, a digest without detail lines holds within the size limit: at least one,
// however long its line (the sender cuts what still does not fit). Sizes are summed as hosts are added, so a
// storm of hosts costs one pass.
std::size_t hosts_that_fit(const std::vector<HostCounts>& hosts, std::size_t size_limit, std::int64_t now_ms) {
  // The first host is counted without checking the limit, so the answer is never below one.
  std::size_t text_size = host_line(hosts.front()).size();
  std::size_t alerts = static_cast<std::size_t>(hosts.front().total);
  std::int64_t oldest = std::min(now_ms, hosts.front().oldest_ms);
  std::size_t covered = 1;
  for (; covered < hosts.size(); ++covered) {
    const auto& next = hosts[covered];
    // The +1 is the line break joining host lines, as digest joins them.
    const auto wider_text = text_size + 1 + host_line(next).size();
    const auto wider_alerts = alerts + static_cast<std::size_t>(next.total);
    const auto wider_oldest = std::min(oldest, next.oldest_ms);
    // The closing line is counted only while hosts would still be left out.
    const auto more = covered + 1 < hosts.size() ? kMoreHosts.size() : 0;
    const auto size =
        digest_subject(wider_alerts, hosts, covered + 1, now_ms - wider_oldest).size() + wider_text + more;
    // Example: with a limit of 200, if the subject, two host lines and the closing line come to
    // 210, only the first host is covered.
    if (size > size_limit) break;
    text_size = wider_text;
    alerts = wider_alerts;
    oldest = wider_oldest;
  }
  return covered;
}

// The digest of the rows of the first `covered` hosts; detail lines, oldest first, as far as the limit allows.
Batch digest(const std::vector<PendingDelivery>& due, const std::vector<HostCounts>& hosts, std::size_t covered,
             std::optional<std::size_t> size_limit, std::int64_t now_ms) {
  Batch batch;
  std::set<std::string> included;
  std::string text;
  for (std::size_t i = 0; i < covered; ++i) {
    included.insert(hosts[i].host);
    text += (i == 0 ? "" : "\n") + host_line(hosts[i]);
  }
  if (covered < hosts.size()) text += kMoreHosts;
  // Starting at now_ms keeps the span from going negative; the subject counts only the included
  // rows.
  std::int64_t oldest = now_ms;
  for (const auto& row : due) {
    if (!included.contains(row.hostname)) continue;
    batch.rows.push_back(row);
    oldest = std::min(oldest, row.alert_ms);
  }
  const auto subject = digest_subject(batch.rows.size(), hosts, covered, now_ms - oldest);

  const auto fits = [&](std::size_t extra) {
    // The +1 is the line break added before details at the end; with no limit everything fits.
    return !size_limit || subject.size() + text.size() + 1 + extra <= *size_limit;
  };
  const auto rest_text = [](std::size_t n) {
    return "\n\xE2\x80\xA6 and " + std::to_string(n) + " more; the console's alert history lists them all.";
  };
  std::string details;
  std::size_t shown = 0;
  for (const auto& row : batch.rows) {
    if (shown == kDetailLines) break;
    const auto line = "\n" + store::iso_utc_millis(row.alert_ms) + " " + row.message;
    // left is the rows still unshown after this line; room for the closing count of them is
    // reserved with each line, so adding it later stays within the limit.
    const auto left = batch.rows.size() - shown - 1;
    if (!fits(details.size() + line.size() + (left > 0 ? rest_text(left).size() : 0))) break;
    details += line;
    ++shown;
  }
  // Room for this was kept while the lines were added.
  if (shown > 0 && shown < batch.rows.size()) details += rest_text(batch.rows.size() - shown);
  // details starts each line with a line break, so this leaves an empty line between the host
  // lines and the detail lines.
  if (!details.empty()) text += "\n" + details;
  // The last field is "digest" followed by the id of the first included row.
  batch.message = {subject, text, now_ms, "digest" + std::to_string(batch.rows.front().id)};
  return batch;
}

}  // namespace

std::string alerts_text(std::size_t n) { return std::to_string(n) + (n == 1 ? " alert" : " alerts"); }

Batch next_batch(const std::vector<PendingDelivery>& due, std::int64_t budget,
                 const std::function<std::set<std::string>()>& named_hosts, std::optional<std::size_t> size_limit,
                 std::int64_t now_ms) {
  // Within the budget every due row can have its own message, so only the first due row goes now,
  // alone; due is never empty here, since run_channel returns before calling when nothing is due.
  if (static_cast<std::int64_t>(due.size()) <= budget) return {{due.front()}, alert_message(due.front())};
  const auto named = named_hosts();
  // With room for two or more messages, an alert on a host not named within the window still goes
  // out alone, leaving budget for a later digest; with a budget of 1 the message is a digest.
  if (budget >= 2) {
    for (const auto& row : due) {
      if (!named.contains(row.hostname)) return {{row}, alert_message(row)};
    }
  }
  const auto hosts = hosts_by_importance(due, named);
  // Without a size limit every host is covered.
  const auto covered = size_limit ? hosts_that_fit(hosts, *size_limit, now_ms) : hosts.size();
  return digest(due, hosts, covered, size_limit, now_ms);
}

}  // namespace service::deliver
