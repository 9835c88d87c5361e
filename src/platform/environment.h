#pragma once
// The process environment and the user's standard folders. Every call reads
// the environment afresh; nothing is cached.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::platform {

// One variable of an environment block, as NAME and value.
using EnvVar = std::pair<std::string, std::string>;
using EnvBlock = std::vector<EnvVar>;

// The value of a variable of this process, none when it is not set.
std::optional<std::string> env_var(std::string_view name);

// All variables of this process, in the order the system keeps them.
EnvBlock current_environment();

// Sets or replaces `name` in `block` (the first match; appended when missing).
void set_in_env_block(EnvBlock& block, std::string_view name, std::string_view value);

// The separator of search-path lists such as PATH.
inline constexpr std::string_view kPathListSeparator = ":";

// The user's home folder ($HOME, else the password database); none when unknown.
std::optional<std::filesystem::path> home_dir();

// The home folder the password database gives this user, whatever $HOME says:
// where a program started without HOME takes the home to be.
std::optional<std::filesystem::path> account_home_dir();

// The folder for temporary files ($TMPDIR, else /tmp).
std::filesystem::path temp_dir();

}  // namespace qm::platform
