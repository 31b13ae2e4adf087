// A modal message box with an OK button.
#pragma once

namespace vst {

using MessageBoxHandler = void (*)(const char* text, const char* caption);

// Blocks until the user closes the box, which stands over the top-level window that holds parentWindow (an X Window
// id cast to a pointer, or an HWND); without a parent or a display the message goes to stderr.
void showMessageBox(void* parentWindow, const char* text, const char* caption);

// Messages go to `handler` instead while one is set (null restores the box); answers the previous handler.
MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler);

}  // namespace vst
