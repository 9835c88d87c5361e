#pragma once
// The application's identity, compiled in; nothing of it is read at run time.

#include <string_view>

namespace qm::app::identity {

inline constexpr std::string_view kProductName = "Quenlow";
inline constexpr std::string_view kVersion = "0.0.19";
inline constexpr std::string_view kIdentifier = "com.quenlow.app";
inline constexpr std::string_view kDescription = "Tessaro Quenlow 管理台";
inline constexpr std::string_view kPackageName = "quenlow-manager";
inline constexpr std::string_view kWindowTitle = "Tessaro Quenlow";
inline constexpr std::string_view kMainWindowLabel = "main";

}  // namespace qm::app::identity
