// interface_block.h: the block shared with the host, its text rule, and opening and closing it.
// The record, its constants and the functions a plugin calls are declared once, for C and C++,
// in the public header; the core's own code reaches them through this one.
#pragma once

#include "cdx/plugin_interface.h"
#include "platform.h"
