#pragma once
// Opening a database and unwrapping store results in tests: a failure ends the test with the reason.

#include "store/database.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace service::test_support {

template <class T>
T must(qw::Result<T> result) {
  if (!result) throw std::runtime_error(result.error().message);
  return std::move(result).value();
}

inline void must(const qw::Status& status) {
  if (!status) throw std::runtime_error(status.error().message);
}

inline std::unique_ptr<store::Database> open_database(const std::string& path) {
  return must(store::Database::open(path));
}

}  // namespace service::test_support
