#pragma once
// The front end built into this executable (generated at build time).

#include <span>
#include <string_view>

#include "app/assets.h"

namespace qm::app {

std::span<const Asset> embedded_assets();
// The CSP script sources of the document's inline scripts, "'sha256-...'" each, blank-separated.
std::string_view embedded_inline_script_hashes();

}  // namespace qm::app
