// Lets a fuzzer reach any depth of nesting at once, which byte-by-byte
// mutation would take very long to build: the input's first three bytes tell
// how many arrays or objects wrap the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace morva::fuzzing {

// Takes the three bytes off the input; up to 131,071 levels of "[" … "]" or
// of {"k": … }.
inline std::string nest(const uint8_t*& data, size_t& size) {
  size_t depth = 0;
  bool objects = false;
  if (size >= 3) {
    depth = static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8 | static_cast<size_t>(data[2] & 1) << 16;
    objects = (data[2] & 2) != 0;
    data += 3;
    size -= 3;
  }
  std::string text;
  text.reserve(depth * 5 + size + depth);
  for (size_t i = 0; i < depth; ++i) text += objects ? "{\"k\":" : "[";
  text.append(reinterpret_cast<const char*>(data), size);
  text.append(depth, objects ? '}' : ']');
  return text;
}

}  // namespace morva::fuzzing
