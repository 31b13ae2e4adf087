// What the plug-in tells its window. The window lives in a layer above the plug-in, so the plug-in knows it only
// through this interface.
#pragma once

#include <cstdint>

namespace lumo {

class EditorLink {
 public:
  virtual ~EditorLink() = default;
  virtual void setEditStyle(std::int32_t style) = 0;
  virtual void refreshAll() = 0;
  virtual void setParameter(std::int32_t index, float value) = 0;
  virtual void programNameChanged(std::int32_t index, const char* name) = 0;
};

}  // namespace lumo
