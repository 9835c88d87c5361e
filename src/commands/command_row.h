#pragma once
// A command as the page sees it: a name, the argument keys it reads and a body
// that answers with one JSON value. Each subsystem lists its own rows
// (`<subsystem>_command_rows()` beside its commands); the application's table
// joins them. Each row reads its arguments (by camelCase key, in parameter
// order, before the body runs), runs the body and writes the answer. Every
// call is answered exactly once: the responder is consumed by its use, and one
// that is dropped unused still rejects the call.

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/args.h"
#include "base/json.h"
#include "base/result.h"

namespace qm::commands {

class CommandResponder {
 public:
  // ok: `json` is the answer's JSON text; otherwise the rejection as a JSON value.
  using Sink = std::function<void(bool ok, std::string json)>;

  explicit CommandResponder(Sink sink) : sink_(std::move(sink)) {}
  CommandResponder(CommandResponder&& other) noexcept
      : sink_(std::exchange(other.sink_, nullptr)) {}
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
  // Where the call's text gave a key twice (see ArgSource).
  DuplicateKeys duplicate_keys;
  std::string window = "main";
  CommandResponder responder;
};

// The outcome of one command: the answer's JSON text, or the error text.
using CommandOutcome = Result<std::string>;

struct CommandEntry {
  std::string_view name;
  // The argument keys in the order they are read.
  std::vector<ArgKey> keys;
  std::function<CommandOutcome(const CommandCall&)> run;
  // value_type_name of the answer ("null" for a command that answers nothing).
  std::string answer_type;
  // Adds the records the answer writes and the arguments carry (the values
  // themselves and the records inside them).
  void (*records)(RecordKeys&) = nullptr;
};

template <class Answer, class... Params>
void collect_command_records(RecordKeys& records) {
  collect_records<Answer>(records);
  (Params::records(records), ...);
}

// One row of the table: name, body, parameters (arg<T>("key") required,
// opt<T>("key") optional, args<Record>() a record's members as parameters).
// The body takes the decoded values in parameter order and returns Result<R>
// (Status for a null answer).
template <class Body, class... Params>
CommandEntry command(std::string_view name, Body body, Params... params) {
  auto run = [name, body, params...](const CommandCall& call) -> CommandOutcome {
    std::optional<std::string> first_error;
    [[maybe_unused]] auto read = [&](const auto& param) {
      using Value = typename std::decay_t<decltype(param)>::Value;
      if (first_error) return std::optional<Value>{};
      auto value =
          read_param(param, ArgSource{call.args, name, call.bytes_payload, &call.duplicate_keys});
      if (!value) {
        first_error = std::move(value).error();
        return std::optional<Value>{};
      }
      return std::optional<Value>(std::move(*value));
    };
    // Braced initialisation reads the parameters strictly in order.
    std::tuple<std::optional<typename Params::Value>...> values{read(params)...};
    if (first_error) return fail(std::move(*first_error));
    auto result = std::apply([&](auto&... value) { return body(std::move(*value)...); }, values);
    using R = typename decltype(result)::value_type;
    if (!result) return fail(std::move(result).error());
    if constexpr (std::is_void_v<R>) {
      return std::string("null");
    } else {
      return answer_text(*result);
    }
  };
  std::vector<ArgKey> keys;
  (std::ranges::move(params.keys(), std::back_inserter(keys)), ...);
  using Answer = typename std::invoke_result_t<Body, typename Params::Value&&...>::value_type;
  return CommandEntry{name, std::move(keys), std::move(run), value_type_name<Answer>(),
                      &collect_command_records<Answer, Params...>};
}

}  // namespace qm::commands
