#pragma once
// What every child start prepares for posix_spawn: the argument and
// environment arrays, built from owned texts before the spawn (between its
// fork and exec nothing may allocate), and the attributes.

#include <signal.h>
#include <spawn.h>

#include <string>
#include <utility>
#include <vector>

namespace qm::platform {

// A null-terminated array of C strings pointing into texts it owns.
class SpawnArray {
 public:
  explicit SpawnArray(std::vector<std::string> texts) : texts_(std::move(texts)) {
    for (auto& text : texts_) pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
  }
  SpawnArray(const SpawnArray&) = delete;
  SpawnArray& operator=(const SpawnArray&) = delete;

  char* const* data() const { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

// The program followed by its arguments.
inline SpawnArray spawn_argv(std::string program, const std::vector<std::string>& args) {
  std::vector<std::string> texts{std::move(program)};
  texts.insert(texts.end(), args.begin(), args.end());
  return SpawnArray(std::move(texts));
}

// "NAME=value" for each pair, in order.
template <class Pairs>
SpawnArray spawn_envp(const Pairs& environment) {
  std::vector<std::string> texts;
  for (const auto& [name, value] : environment) texts.push_back(name + "=" + value);
  return SpawnArray(std::move(texts));
}

// Initialises `attributes` so that the child starts with no signal blocked
// and every signal at its default action, whatever this process set (it
// ignores SIGPIPE; the service host holds its stop signals back), plus
// `flags` (e.g. POSIX_SPAWN_SETSID). The caller destroys them.
inline void init_spawn_attributes(posix_spawnattr_t& attributes, short flags = 0) {
  posix_spawnattr_init(&attributes);
  sigset_t no_signals, all_signals;
  sigemptyset(&no_signals);
  sigfillset(&all_signals);
  posix_spawnattr_setsigmask(&attributes, &no_signals);
  posix_spawnattr_setsigdefault(&attributes, &all_signals);
  posix_spawnattr_setflags(&attributes, flags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

}  // namespace qm::platform
