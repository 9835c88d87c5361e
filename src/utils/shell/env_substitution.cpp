/*
 * Replaces variable references in one pass over the text. Both scanning functions go from one '$'
 * to the next, ask token_at what stands there and jump to the closing brace when it is a token, so
 * they agree on what a reference is. Values come from a lookup function; resolve_config_text
 * supplies the one built on the env file and the process environment.
 */
#include "utils/shell/env_substitution.h"

#include <map>
#include <memory>

#include "platform/environment.h"
#include "utils/shell/env_file.h"

namespace qm::shell {
namespace {

bool is_reference_name(std::string_view name) {
  if (name.empty()) return false;
  auto head = name.front();
  if (!(head == '_' || (head >= 'A' && head <= 'Z'))) return false;
  for (char c : name)
    if (!(c == '_' || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// What stands at `at` (a '$'): OpenClaw looks for the first '}' after the
// brace and takes the name between only when it is a reference name.
struct Token {
  bool escaped = false;
  std::string_view name;
  // An index into the whole text, not into the name, so that the scans can continue from it.
  std::size_t end = 0;  // the closing brace
};

std::optional<Token> token_at(std::string_view text, std::size_t at) {
  auto named = [&](std::size_t start, bool escaped) -> std::optional<Token> {
    auto end = text.find('}', start);
    if (end == std::string_view::npos) return std::nullopt;
    auto name = text.substr(start, end - start);
    if (!is_reference_name(name)) return std::nullopt;
    return Token{.escaped = escaped, .name = name, .end = end};
  };
  // The escaped form is tested at its first '$'; a scan that passed over it would take the second
  // '$' for a live reference. With three, as in $$${X}, the first is plain text and the other two
  // form the escape, which gives $${X}.
  if (text.substr(at).starts_with("$${"))
    if (auto token = named(at + 3, true)) return token;
  if (text.substr(at).starts_with("${")) return named(at + 2, false);
  return std::nullopt;
}

}  // namespace

bool holds_env_reference(std::string_view text) {
  for (std::size_t at = text.find('$'); at != std::string_view::npos; at = text.find('$', at + 1)) {
    auto token = token_at(text, at);
    if (!token) continue;
    if (!token->escaped) return true;
    at = token->end;
  }
  return false;
}

Result<std::string> substitute_env_references(std::string_view text, std::string_view config_path,
                                              const EnvLookup& lookup) {
  std::string out;
  std::size_t done = 0;
  for (std::size_t at = text.find('$'); at != std::string_view::npos; at = text.find('$', at + 1)) {
    auto token = token_at(text, at);
    if (!token) continue;
    out.append(text.substr(done, at - done));
    if (token->escaped) {
      out.append("${").append(token->name).append("}");
    } else {
      auto value = lookup(token->name);
      if (!value || value->empty())
        return fail(
            "OpenClaw 无法取得 {0} 的值: Missing env var \"{1}\" referenced at config "
            "path: {0}",
            config_path, token->name);
      out.append(*value);
    }
    at = token->end;
    done = at + 1;
  }
  // done is at most the text's size, which it reaches when a token ends the text. Without any
  // token this appends the whole text.
  out.append(text.substr(std::min(done, text.size())));
  return out;
}

EnvLookup openclaw_env_lookup() {
  // Copies of the returned function share this one map. It is a snapshot: later changes to the env
  // file are not seen, while the process environment is asked at each call.
  auto pairs = std::make_shared<const std::map<std::string, std::string>>(load_env_file());
  return [pairs](std::string_view name) -> std::optional<std::string> {
    // An empty value in the file still hides the process variable of that name, and
    // substitute_env_references then reports it as missing.
    if (auto found = pairs->find(std::string(name)); found != pairs->end()) return found->second;
    return platform::env_var(name);
  };
}

Result<std::string> resolve_config_text(std::string_view text, std::string_view config_path) {
  // Text without a '$' cannot hold a reference, so the env file is not read for it.
  if (text.find('$') == std::string_view::npos) return std::string(text);
  return substitute_env_references(text, config_path, openclaw_env_lookup());
}

}  // namespace qm::shell
