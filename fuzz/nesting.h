// Lets a fuzzer reach any depth of nesting at once, which byte-by-byte
// mutation would take very long to build: the input's first two bytes tell
// how many arrays or objects wrap the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace morva::fuzzing {

// Takes the two bytes off the input. The first gives the depth: up to 191
// levels one by one (around the readers' cap), then steps of 2,048 up to
// 131,072; the second's lowest bit picks {"k": … } over [ … ].
inline std::string nest(const uint8_t*& data, size_t& size) {
  size_t depth = 0;
  bool objects = false;
  if (size >= 2) {
    depth = data[0] < 192 ? data[0] : static_cast<size_t>(data[0] - 191) * 2048;
    objects = (data[1] & 1) != 0;
    data += 2;
    size -= 2;
  }
  std::string text;
  text.reserve(depth * 5 + size + depth);
  for (size_t i = 0; i < depth; ++i) text += objects ? "{\"k\":" : "[";
  text.append(reinterpret_cast<const char*>(data), size);
  text.append(depth, objects ? '}' : ']');
  return text;
}

}  // namespace morva::fuzzing
