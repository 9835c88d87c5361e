#pragma once
// The argument and environment arrays that posix_spawn takes, built from owned
// texts before the spawn: between its fork and exec nothing may allocate.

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

}  // namespace qm::platform
