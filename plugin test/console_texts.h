// console_texts.h: the texts the console plugin publishes.
#pragma once

#include "test_cycle.h"

extern const CycleTextSet CONSOLE_TEXTS;
