#pragma once
// What a source hands on once a batch of its events is committed to the store. Detection is the sink: sources
// never talk to it otherwise, and never to delivery.

#include "store/records.h"

#include <vector>

namespace service::sources {

// live: seen as it happened. history: read back from before the service started (a first start over an old
// journal, a rescan that finds changes made while it was down): counted for learning, never alerted on.
enum class Freshness { live, history };

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Called on the source's own thread after the transaction that wrote the events committed.
  virtual void committed(const std::vector<store::Event>& events, Freshness freshness) = 0;
};

}  // namespace service::sources
