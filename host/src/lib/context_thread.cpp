/*
 * Builds the application context on a pthread with kContextThreadStackSize bytes of stack, named
 * kContextThreadName. A ThreadSlot on the caller's stack carries the body in and the result or
 * exception text out. context_thread_main fills the slot, and build_on_context_thread reads it
 * only after pthread_join. Spawn errors and join errors are turned into ContextThreadFailure using
 * strerror text.
 */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // pthread_setname_np
#endif
#include "lib/context_thread.h"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <optional>

namespace qw {
namespace {

struct ThreadSlot {
  std::function<Result<ApplicationContext>()> body;
  std::optional<Result<ApplicationContext>> result;
  std::string panic;
};

void* context_thread_main(void* arg) {
  auto* slot = static_cast<ThreadSlot*>(arg);
  // The thread names itself from inside, through pthread_self.
  pthread_setname_np(pthread_self(), kContextThreadName);
  try {
    // Exceptions are caught so that none escapes the thread function. The slot then has no result,
    // only panic text.
    slot->result.emplace(slot->body());
  } catch (const std::exception& e) {
    slot->panic = e.what();
  } catch (...) {
    slot->panic = "unknown exception";
  }
  return nullptr;
}

}  // namespace

namespace detail {

Result<ApplicationContext, ContextThreadFailure> build_on_context_thread(
    std::function<Result<ApplicationContext>()> body) {
  ThreadSlot slot{std::move(body), std::nullopt, {}};
  pthread_attr_t attributes;
  int rc = pthread_attr_init(&attributes);
  if (rc != 0) return fail_with(ContextThreadFailure{ContextThreadFailure::Kind::Spawn, std::strerror(rc)});
  // If setting the stack size fails, creation is skipped and rc is reported below as a Spawn
  // failure.
  rc = pthread_attr_setstacksize(&attributes, kContextThreadStackSize);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attributes, context_thread_main, &slot);
  // The attributes are destroyed whether or not creation succeeded. They are no longer needed once
  // pthread_create has returned.
  pthread_attr_destroy(&attributes);
  if (rc != 0) return fail_with(ContextThreadFailure{ContextThreadFailure::Kind::Spawn, std::strerror(rc)});
  rc = pthread_join(thread, nullptr);
  if (rc != 0) return fail_with(ContextThreadFailure{ContextThreadFailure::Kind::Panicked, std::strerror(rc)});

  // An empty result means the body threw, and panic holds its text.
  if (!slot.result) return fail_with(ContextThreadFailure{ContextThreadFailure::Kind::Panicked, slot.panic});
  if (!*slot.result)
    return fail_with(ContextThreadFailure{ContextThreadFailure::Kind::Panicked, slot.result->error().message});
  return std::move(*slot.result).value();
}

}  // namespace detail
}  // namespace qw
