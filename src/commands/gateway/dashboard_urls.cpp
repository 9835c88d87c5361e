/*
 * Builds the dashboard's address from the OpenClaw configuration, once for this machine's browser
 * and once for sharing. Both calls load the configuration, choose a host from it and leave port
 * and token to dashboard_url. They differ in the host: the local address stays on loopback unless
 * a custom bind host is named, while the shared one may look up the LAN address. The finished URL
 * can carry the token, so it is logged through loggable.
 */
#include "commands/gateway/dashboard_urls.h"

#include <cstdint>

#include <fmt/format.h>

#include "base/json_pointer.h"
#include "base/log.h"
#include "base/text.h"
#include "commands/config/store/config_document.h"
#include "platform/lan_address.h"
#include "utils/shell/env_substitution.h"
#include "utils/shell/gateway_token.h"

namespace qm::commands::gateway {
namespace {

// Any address reached through the default route serves: a UDP connect only
// picks the route and sends nothing.
constexpr std::string_view kRouteProbeAddress = "8.8.8.8";
constexpr std::uint16_t kRouteProbePort = 80;
constexpr std::uint64_t kDefaultPort = 18789;

spdlog::logger& logger() {
  return log::get(log::kConfig);
}

std::optional<std::string> text_at(const Json& document, std::string_view pointer) {
  const Json* value = find_value(document, pointer);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Unlike the gateway port of the start, any non-negative whole number is taken as written.
std::uint64_t dashboard_port(const Json& document) {
  const Json* value = find_value(document, "/gateway/port");
  // The JSON parser stores non-negative whole numbers as unsigned; the signed test below covers
  // values set from a signed integer in code. Thus -1, 80.5 and "8080" all give the default port.
  if (value && value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value && value->is_number_integer() && value->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  return kDefaultPort;
}

// A token may hold any character; in the query it must not end the value.
std::string percent_encode(std::string_view text) {
  std::string out;
  // Bytes are read unsigned so that those from 0x80 up format as two digits: "a+é" in UTF-8
  // becomes "a%2B%C3%A9".
  for (unsigned char c : text) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved)
      out += static_cast<char>(c);
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

Result<std::string> dashboard_url(std::string_view host, const Json& document) {
  auto url = fmt::format("http://{}:{}", host, dashboard_port(document));
  if (auto token = QM_TRY(gateway_token_from_config(document)))
    url += "?token=" + percent_encode(*token);
  return url;
}

// The URL as the log shows it: without its token, at most 50 characters.
std::string loggable(std::string_view url) {
  url = url.substr(0, url.find("?token="));
  std::size_t characters = 0, end = 0;
  // Each round takes one lead byte and its continuation bytes (10xxxxxx), so the cut never falls
  // inside a UTF-8 character.
  while (end < url.size() && characters < 50) {
    ++end;
    while (end < url.size() && (static_cast<unsigned char>(url[end]) & 0xC0) == 0x80) ++end;
    ++characters;
  }
  return utf8_lossy(url.substr(0, end));
}

}  // namespace

Result<std::optional<std::string>> gateway_token_from_config(const Json& document) {
  using Token = std::optional<std::string>;
  auto mode = text_at(document, "/gateway/auth/mode");
  if (!mode || trim(*mode) != "token") return Token();
  if (auto token = text_at(document, "/gateway/auth/token"); token && !trim(*token).empty()) {
    auto value = QM_TRY(shell::resolve_config_text(trim(*token), "gateway.auth.token"));
    // A configured token that resolves to blank means no token. The fallback below is reached only
    // when the configured text itself is missing or blank.
    if (trim(value).empty()) return Token();
    return Token(std::string(trim(value)));
  }
  return shell::resolved_gateway_token();
}

std::string lan_ip_address() {
  return platform::outbound_ipv4_address(std::string(kRouteProbeAddress), kRouteProbePort)
      .value_or("127.0.0.1");
}

Result<std::string> get_dashboard_url() {
  logger().info("[Dashboard URL] 获取 Dashboard URL...");
  auto document = QM_TRY(config::load_openclaw_config());
  std::string host = "127.0.0.1";
  if (text_at(document, "/gateway/bind") == "custom") {
    if (auto custom = text_at(document, "/gateway/customBindHost")) {
      auto trimmed = trim(*custom);
      if (!trimmed.empty() && trimmed != "0.0.0.0") host = trimmed;
    }
  }
  auto url = QM_TRY(dashboard_url(host, document));
  logger().info("[Dashboard URL] ✓ URL: {}...", loggable(url));
  return url;
}

Result<std::string> get_dashboard_share_url() {
  logger().info("[Dashboard URL] 获取可分享 Dashboard URL...");
  auto document = QM_TRY(config::load_openclaw_config());
  auto bind_text = text_at(document, "/gateway/bind").value_or("");
  std::string bind(trim(bind_text));
  if (bind.empty()) bind = "loopback";
  auto custom_text = text_at(document, "/gateway/customBindHost").value_or("");
  std::string custom(trim(custom_text));
  auto explicit_text = text_at(document, "/gateway/host").value_or("");
  std::string explicit_host(trim(explicit_text));

  auto lan_unless_named = [](const std::string& named) {
    return named == "0.0.0.0" ? lan_ip_address() : named;
  };
  std::string host = "127.0.0.1";
  if (!explicit_host.empty())
    host = lan_unless_named(explicit_host);
  else if (bind == "lan")
    host = lan_ip_address();
  else if (bind == "custom" && !custom.empty())
    host = lan_unless_named(custom);

  auto url = QM_TRY(dashboard_url(host, document));
  logger().info("[Dashboard URL] ✓ Share URL: {}...", loggable(url));
  return url;
}

}  // namespace qm::commands::gateway
