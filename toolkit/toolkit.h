// Everything a plug-in window built on the toolkit uses. No window-system header comes in through here.
#pragma once

#include "toolkit/bitmap.h"
#include "toolkit/controls.h"
#include "toolkit/draw_context.h"
#include "toolkit/frame.h"
#include "toolkit/geometry.h"
#include "toolkit/gui_editor.h"
#include "toolkit/message_box.h"
#include "toolkit/resources.h"
#include "toolkit/text_edit.h"
#include "toolkit/view.h"
