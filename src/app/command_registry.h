#pragma once
// The one place where a call from the page meets the back end: a fixed table
// from command name to entry. Each entry reads its arguments (by camelCase key,
// in parameter order, before the body runs), runs the body and writes the
// answer. Every call is answered exactly once: the responder is consumed by
// its use, and one that is dropped unused still rejects the call.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "base/args.h"
#include "base/json.h"
#include "base/result.h"

namespace qm::app {

class CommandResponder {
 public:
  // ok: `json` is the answer's JSON text; otherwise the rejection as a JSON value.
  using Sink = std::function<void(bool ok, std::string json)>;

  explicit CommandResponder(Sink sink) : sink_(std::move(sink)) {}
  CommandResponder(CommandResponder&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}
  CommandResponder& operator=(CommandResponder&&) = delete;
  CommandResponder(const CommandResponder&) = delete;
  ~CommandResponder();

  void resolve(std::string answer_json) &&;
  void reject(std::string_view error_text) &&;

 private:
  Sink sink_;
};

struct CommandCall {
  std::string name;
  Json args = Json::object();
  // The page sent a raw byte payload instead of an argument object.
  bool bytes_payload = false;
  std::string window = "main";
  CommandResponder responder;
};

// The outcome of one command: the answer's JSON text, or the error text.
using CommandOutcome = Result<std::string>;

struct CommandEntry {
  std::string_view name;
  std::vector<std::string_view> keys;
  std::function<CommandOutcome(const CommandCall&)> run;
};

// ---- parameters --------------------------------------------------------------

template <class T>
struct Required {
  using Value = T;
  std::string_view key;
};

template <class T>
struct Optional {
  using Value = std::optional<T>;
  std::string_view key;
};

template <class T>
constexpr Required<T> arg(std::string_view key) {
  return {key};
}

template <class T>
constexpr Optional<T> opt(std::string_view key) {
  return {key};
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);

template <class T>
Result<T> read_param(const Required<T>& param, const CommandCall& call, std::string_view command) {
  if (call.bytes_payload)
    return fail(invalid_args(param.key, command,
                             fmt::format("command {} expected a value for key {} but the IPC call "
                                         "used a bytes payload",
                                         command, param.key)));
  auto found = call.args.find(param.key);
  if (!call.args.is_object() || found == call.args.end())
    return fail(invalid_args(param.key, command,
                             fmt::format("command {} missing required key {}", command, param.key)));
  auto value = ArgDecoder<T>::decode(*found);
  if (!value) return fail(invalid_args(param.key, command, value.error()));
  return std::move(*value);
}

template <class T>
Result<std::optional<T>> read_param(const Optional<T>& param, const CommandCall& call,
                                    std::string_view command) {
  if (call.bytes_payload || !call.args.is_object()) return std::optional<T>{};
  auto found = call.args.find(param.key);
  if (found == call.args.end() || found->is_null()) return std::optional<T>{};
  auto value = ArgDecoder<T>::decode(*found);
  if (!value) return fail(invalid_args(param.key, command, value.error()));
  return std::optional<T>(std::move(*value));
}

// One row of the table: name, body, parameters. The body takes the decoded
// values in parameter order and returns Result<R> (Status for a null answer).
template <class Body, class... Params>
CommandEntry command(std::string_view name, Body body, Params... params) {
  auto run = [name, body, params...](const CommandCall& call) -> CommandOutcome {
    std::optional<std::string> first_error;
    [[maybe_unused]] auto read = [&](const auto& param) {
      using Value = typename std::decay_t<decltype(param)>::Value;
      if (first_error) return std::optional<Value>{};
      auto value = read_param(param, call, name);
      if (!value) {
        first_error = std::move(value).error();
        return std::optional<Value>{};
      }
      return std::optional<Value>(std::move(*value));
    };
    // Braced initialisation reads the parameters strictly in order.
    std::tuple<std::optional<typename Params::Value>...> values{read(params)...};
    if (first_error) return fail(std::move(*first_error));
    auto result = std::apply(
        [&](auto&... value) { return body(std::move(*value)...); }, values);
    using R = typename decltype(result)::value_type;
    if (!result) return fail(std::move(result).error());
    if constexpr (std::is_void_v<R>) {
      return std::string("null");
    } else {
      return answer_text(*result);
    }
  };
  return CommandEntry{name, {params.key...}, std::move(run)};
}

// ---- the registry --------------------------------------------------------------

// Runs a call's task off the calling thread.
using Task = std::move_only_function<void()>;
using TaskSpawner = std::function<void(Task)>;

class CommandRegistry {
 public:
  CommandRegistry(std::vector<CommandEntry> entries, TaskSpawner spawn);

  const CommandEntry* find(std::string_view name) const;
  std::vector<std::string_view> names() const;

  // Starts the named command as its own task and answers true at once; an
  // unknown name is left untouched and answers false.
  bool invoke(CommandCall& call) const;

  // invoke(), refusing an unknown name with "Command {} not found".
  void dispatch(CommandCall call) const;

 private:
  std::vector<CommandEntry> entries_;
  std::unordered_map<std::string_view, const CommandEntry*> by_name_;
  TaskSpawner spawn_;
};

// The application's table, running its tasks on the shared task pool.
const CommandRegistry& command_registry();

// The rows of the application's table (defined in command_table.cpp).
std::vector<CommandEntry> command_table();

}  // namespace qm::app
