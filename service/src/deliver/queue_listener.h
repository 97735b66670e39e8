#pragma once
// Tells the delivery workers of this process that a row was queued, so they need not look for new rows.
// Rows are queued inside other parts' write transactions (detection, demo traffic), which know nothing of the
// workers, and the news comes before that transaction commits: a worker that hears it claims rows through the
// database's one writer connection, which it gets only after that transaction has ended.

#include <functional>
#include <string>

namespace service::deliver {

class QueueListener {
 public:
  using Heard = std::function<void(const std::string& channel)>;
  // heard is called on the queueing thread, for rows queued in any database of this process.
  explicit QueueListener(Heard heard);
  QueueListener(const QueueListener&) = delete;
  QueueListener& operator=(const QueueListener&) = delete;
  // Once this returns, heard is not called again.
  ~QueueListener();

 private:
  friend void announce_queued(const std::string& channel);
  Heard heard_;
};

void announce_queued(const std::string& channel);

}  // namespace service::deliver
