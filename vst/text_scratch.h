// The one way text reaches a host buffer: produced into a zeroed scratch buffer, copied out cut to a limit with its
// terminating zero.
#pragma once

#include <cstddef>
#include <cstring>

#include "vst/audio_effect.h"

namespace vst {

// Writes at most `limit` bytes into `destination`, terminating zero included.
inline void copyBoundedText(char* destination, const char* source, std::size_t limit) {
  if (limit == 0) return;
  const void* end = std::memchr(source, '\0', limit - 1);
  const std::size_t length = end ? static_cast<std::size_t>(static_cast<const char*>(end) - source) : limit - 1;
  std::memcpy(destination, source, length);
  destination[length] = '\0';
}

struct TextScratch {
  char text[kTextScratchSize] = {};

  void copyTo(void* destination) {
    text[kTextScratchSize - 1] = '\0';
    copyBoundedText(static_cast<char*>(destination), text, kMaxHostText);
  }
};

// Runs `produce` on a fresh scratch buffer and copies its text to the host's buffer; a null buffer gets nothing and
// answers 0. `produce` answers the opcode's result.
template <typename Produce>
IntPtr answerText(void* destination, Produce produce) {
  if (!destination) return 0;
  TextScratch scratch;
  const IntPtr answer = static_cast<IntPtr>(produce(scratch.text));
  scratch.copyTo(destination);
  return answer;
}

}  // namespace vst
