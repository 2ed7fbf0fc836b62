// gui_texts.h: the texts the GUI plugin publishes.
#pragma once

#include "test_cycle.h"

extern const CycleTextSet GUI_TEXTS;
extern const char USER_ACTION_1_TEXT[];
extern const char USER_ACTION_2_TEXT[];
