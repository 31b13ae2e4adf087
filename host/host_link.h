// What the plug-in needs from the host it runs in, whatever the plug-in format: the rates the host set, and the
// notices the host must get. Each format's adapter implements it.
#pragma once

#include <cstdint>

namespace lumo {

class HostLink {
 public:
  // As the host set them; the core applies its own fallback to a rate that is not greater than zero.
  virtual float hostSampleRate() const = 0;
  virtual std::int32_t hostBlockSize() const = 0;
  // A slider moved by the window or the randomiser, after the core has taken the value.
  virtual void automate(std::int32_t slider, float value) = 0;
  // Program names or slider names changed; hosts that cache them may re-read them.
  virtual void refreshDisplay() = 0;
  // The latency of the current program, in samples at the sample rate in use. Called under the core's lock: it
  // must not call back into the core.
  virtual void latencyChanged(std::int32_t samples) = 0;

 protected:
  ~HostLink() = default;
};

}  // namespace lumo
