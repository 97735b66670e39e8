/*
 * Runs the context-building body on a thread made by platform::run_on_thread. The lambda writes
 * the body's result, or the text of a caught exception, into locals captured by reference.
 * run_on_thread returns only after the thread has ended, so the locals can be read safely after
 * that. Each outcome ends up in one ContextThreadFailure or in the finished context.
 */
#include "host/context_thread.h"

#include <exception>
#include <optional>

#include "platform/stack_thread.h"

namespace qw::detail {

Result<ApplicationContext, ContextThreadFailure> build_on_context_thread(
    std::function<Result<ApplicationContext>()> body) {
  std::optional<Result<ApplicationContext>> result;
  std::string panic;
  auto ran = platform::run_on_thread(kContextThreadStackSize, kContextThreadName, [&] {
    // Every exception is caught here, because run_on_thread requires that the body never throws.
    try {
      result.emplace(body());
    } catch (const std::exception& e) {
      panic = e.what();
    } catch (...) {
      panic = "unknown exception";
    }
  });
  if (!ran) {
    // A Join failure is reported as Panicked.
    const auto kind = ran.error().kind == platform::ThreadFailure::Kind::Spawn ? ContextThreadFailure::Kind::Spawn
                                                                               : ContextThreadFailure::Kind::Panicked;
    return fail_with(ContextThreadFailure{kind, ran.error().message});
  }
  // No result means the body threw, and panic holds what the exception said.
  if (!result) return fail_with(ContextThreadFailure{ContextThreadFailure::Kind::Panicked, panic});
  if (!*result) return fail_with(ContextThreadFailure{ContextThreadFailure::Kind::Panicked, result->error().message});
  return std::move(*result).value();
}

}  // namespace qw::detail
