#include "toolkit/message_box.h"

#include <cstdio>

#include "toolkit/platform_window.h"

namespace vst {
namespace {

MessageBoxHandler currentHandler = nullptr;

}  // namespace

void showMessageBox(void* parentWindow, const char* text, const char* caption) {
  if (!text) text = "";
  if (!caption) caption = "";
  if (currentHandler) {
    currentHandler(text, caption);
    return;
  }
  if (!showSystemMessageBox(parentWindow, text, caption)) std::fprintf(stderr, "%s: %s\n", caption, text);
}

MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler) {
  const MessageBoxHandler previous = currentHandler;
  currentHandler = handler;
  return previous;
}

}  // namespace vst
