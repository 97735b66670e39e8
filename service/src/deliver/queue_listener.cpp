/*
 * Keeps a process-wide list of listeners under one mutex. announce_queued calls each listener
 * while holding the mutex, so a destructor waits for any running call. A heard callback that
 * creates or destroys a listener would deadlock.
 */
#include "deliver/queue_listener.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace service::deliver {
namespace {

std::mutex listeners_mutex;
std::vector<QueueListener*> listeners;

}  // namespace

QueueListener::QueueListener(Heard heard) : heard_(std::move(heard)) {
  std::lock_guard lock(listeners_mutex);
  listeners.push_back(this);
}

QueueListener::~QueueListener() {
  std::lock_guard lock(listeners_mutex);
  listeners.erase(std::remove(listeners.begin(), listeners.end(), this), listeners.end());
}

void announce_queued(const std::string& channel) {
  std::lock_guard lock(listeners_mutex);
  for (auto* listener : listeners) listener->heard_(channel);
}

}  // namespace service::deliver
