// Shared by the fuzz targets: the libFuzzer entry point's signature, and a tiny reader for the
// input bytes (a leading selector byte, then the rest as text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace brivel::fuzz {

struct Input {
  std::uint8_t selector = 0;
  std::string_view rest;
};

// The first byte picks a mode, the rest is the subject; an empty input picks mode 0 on nothing.
inline Input split(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return {};
  return {data[0], std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1)};
}

inline std::string_view whole(const std::uint8_t* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

}  // namespace brivel::fuzz
