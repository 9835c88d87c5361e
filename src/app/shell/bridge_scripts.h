#pragma once
// The page's bridge, in two user scripts injected at document start into the
// top frame of the app origin only. The page world's script defines
// window.__QUENLOW_BRIDGE__; it reaches the native side only through the
// bridge world's script, which alone sees the message handler. The two meet by
// DOM events on the document whose details are JSON texts.

#include <string_view>

namespace qm::app::shell {

inline constexpr std::string_view kBridgeWorld = "quenlow-bridge";
inline constexpr std::string_view kMessageHandler = "quenlow";
// Told the page's theme ("light" or "dark") whenever it changes; no reply.
inline constexpr std::string_view kThemeHandler = "quenlowTheme";
inline constexpr std::string_view kAppOrigin = "app://localhost";

extern const std::string_view kPageWorldScript;
extern const std::string_view kBridgeWorldScript;

// Run in the bridge world with the arguments `event` and `payload` (its JSON text).
inline constexpr std::string_view kDeliverEventBody = "__quenlowDeliver(event, payload);";

}  // namespace qm::app::shell
