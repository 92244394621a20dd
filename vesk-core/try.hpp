#pragma once
// Passing a failure on to the caller. Readers and loaders chain many steps
// that each return `std::expected`; these macros keep each step on one line
// while the error travels up unchanged (or converted, where the caller's
// error type can be built from it).

#include <expected>
#include <utility>

// Binds the value of `expr` to `var`, or returns its error from the enclosing function.
#define KELVO_TRY(var, expr)                                                    \
  auto var##_result_ = (expr);                                                  \
  if (!var##_result_) return std::unexpected(std::move(var##_result_).error()); \
  auto var = std::move(*var##_result_)

// Returns the error of `expr`, if it has one, from the enclosing function; the value is not needed.
#define KELVO_TRY_VOID(expr)                                        \
  do {                                                              \
    if (auto kelvo_try_result_ = (expr); !kelvo_try_result_)        \
      return std::unexpected(std::move(kelvo_try_result_).error()); \
  } while (false)
