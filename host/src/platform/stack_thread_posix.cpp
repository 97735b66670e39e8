/*
 * run_on_thread for pthreads. A Start holding the name and the body lives on the caller's stack
 * and is handed to the new thread by address. The caller joins before returning, so Start outlives
 * the thread that reads it.
 */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // pthread_setname_np
#endif
#include <pthread.h>

#include <cstring>

#include "platform/stack_thread.h"

namespace qw::platform {
namespace {

struct Start {
  const char* name;
  std::function<void()> body;
};

void* thread_main(void* arg) {
  auto* start = static_cast<Start*>(arg);
  pthread_setname_np(pthread_self(), start->name);
  start->body();
  return nullptr;
}

}  // namespace

Result<void, ThreadFailure> run_on_thread(std::size_t stack_size, const char* name, std::function<void()> body) {
  Start start{name, std::move(body)};
  pthread_attr_t attributes;
  int rc = pthread_attr_init(&attributes);
  if (rc != 0) return fail_with(ThreadFailure{ThreadFailure::Kind::Spawn, std::strerror(rc)});
  // A size the system rejects skips creation, and its code is reported as Spawn.
  rc = pthread_attr_setstacksize(&attributes, stack_size);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attributes, thread_main, &start);
  pthread_attr_destroy(&attributes);
  if (rc != 0) return fail_with(ThreadFailure{ThreadFailure::Kind::Spawn, std::strerror(rc)});
  rc = pthread_join(thread, nullptr);
  // A join failure returns Join rather than Spawn.
  if (rc != 0) return fail_with(ThreadFailure{ThreadFailure::Kind::Join, std::strerror(rc)});
  return {};
}

}  // namespace qw::platform
