// block_text.h: looks at the block's text fields and whole bytes, for tests on either side.
#pragma once

#include <string>

#include "interface_block.h"

// A text field as a string, up to its first zero byte.
std::string FieldText(const char* field, int width);

// The same, read fresh from a block that a running program writes.
std::string BlockText(const char* field, int width);

// True when the field holds a zero byte and every byte from it to the field's end is zero.
bool PaddedWithZeros(const char* field, int width);

// Fills every byte of the block, gaps included, with one value.
void FillBlock(PluginInterfaceBlock& block, unsigned char byte);

// True when every byte of the block still holds that value.
bool BlockHolds(const PluginInterfaceBlock& block, unsigned char byte);
