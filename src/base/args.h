#pragma once
// Reading command arguments from the page's argument object. A value of the
// wrong type is described the way the page's developers know from serde
// ("invalid type: string \"10\", expected u32").

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace qm {

// What a JSON value is, as a type mismatch names it.
std::string describe_unexpected(const Json& value);

inline std::unexpected<std::string> invalid_type(const Json& value, std::string_view expected) {
  return fail("invalid type: {}, expected {}", describe_unexpected(value), expected);
}

// ArgDecoder<T>::decode(value) reads one argument value. Specialise it for a
// record passed as an argument.
template <class T>
struct ArgDecoder;

template <>
struct ArgDecoder<std::string> {
  static Result<std::string> decode(const Json& value) {
    if (!value.is_string()) return invalid_type(value, "a string");
    return value.get<std::string>();
  }
};

template <>
struct ArgDecoder<bool> {
  static Result<bool> decode(const Json& value) {
    if (!value.is_boolean()) return invalid_type(value, "a boolean");
    return value.get<bool>();
  }
};

template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::same_as<T, std::uint8_t>) return "u8";
  else if constexpr (std::same_as<T, std::uint16_t>) return "u16";
  else if constexpr (std::same_as<T, std::uint32_t>) return "u32";
  else if constexpr (std::same_as<T, std::uint64_t>) return "u64";
  else if constexpr (std::same_as<T, std::int32_t>) return "i32";
  else if constexpr (std::same_as<T, std::int64_t>) return "i64";
}

template <std::integral T>
  requires(!std::same_as<T, bool>)
struct ArgDecoder<T> {
  static Result<T> decode(const Json& value) {
    constexpr auto name = integer_name<T>();
    if (value.is_number_unsigned()) {
      auto n = value.get<std::uint64_t>();
      if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return fail("invalid value: integer `{}`, expected {}", n, name);
      return static_cast<T>(n);
    }
    if (value.is_number_integer()) {
      auto n = value.get<std::int64_t>();
      if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          (n > 0 && static_cast<std::uint64_t>(n) >
                        static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
        return fail("invalid value: integer `{}`, expected {}", n, name);
      return static_cast<T>(n);
    }
    return invalid_type(value, name);
  }
};

template <>
struct ArgDecoder<double> {
  static Result<double> decode(const Json& value) {
    if (!value.is_number()) return invalid_type(value, "f64");
    return value.get<double>();
  }
};

template <class T>
struct ArgDecoder<std::vector<T>> {
  static Result<std::vector<T>> decode(const Json& value) {
    if (!value.is_array()) return invalid_type(value, "a sequence");
    std::vector<T> items;
    items.reserve(value.size());
    for (const auto& element : value) items.push_back(QM_TRY(ArgDecoder<T>::decode(element)));
    return items;
  }
};

// An untyped document is taken whole, with the document's own keys.
template <>
struct ArgDecoder<Json> {
  static Result<Json> decode(const Json& value) { return value; }
};

}  // namespace qm
