#pragma once
// Errors are values: a function that can fail returns Result<T>, holding either
// its value or the error text the user will see, worded once where it happens.

#include <expected>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace qm {

template <class T>
using Result = std::expected<T, std::string>;

using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

template <class... Args>
std::unexpected<std::string> fail(fmt::format_string<Args...> pattern, Args&&... args) {
  return std::unexpected<std::string>(fmt::format(pattern, std::forward<Args>(args)...));
}

inline Status ok() {
  return {};
}

}  // namespace qm

// Propagates the error of a Result expression, otherwise yields its value.
#define QM_TRY(expr)                                                           \
  ({                                                                           \
    auto&& qm_try_result_ = (expr);                                            \
    if (!qm_try_result_) return ::qm::fail(std::move(qm_try_result_).error()); \
    std::move(qm_try_result_).value();                                         \
  })

// The same for a Status: propagates the error, yields nothing.
#define QM_TRY_STATUS(expr)                                                    \
  do {                                                                         \
    auto&& qm_try_status_ = (expr);                                            \
    if (!qm_try_status_) return ::qm::fail(std::move(qm_try_status_).error()); \
  } while (false)

// QM_TRY with the failed step named before the error: the context is a format
// string and its arguments, formed only on failure, and the error reads
// "<context>: <error>", e.g. QM_TRY_CONTEXT(temp_root(), "创建临时目录失败")
// fails with "创建临时目录失败: Permission denied (os error 13)". Yields the
// value, or nothing for a Status.
#define QM_TRY_CONTEXT(expr, ...)                                   \
  ({                                                                \
    auto&& qm_try_context_result_ = (expr);                         \
    if (!qm_try_context_result_)                                    \
      return ::qm::fail("{}: {}", ::fmt::format(__VA_ARGS__),       \
                        std::move(qm_try_context_result_).error()); \
    std::move(qm_try_context_result_).value();                      \
  })
