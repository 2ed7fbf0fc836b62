// system_message.h: a Windows error as the system words it, with its number.
#pragma once

#include <string>

// "the system's message (error N)", or "error N" when the system has no words for it. A message
// with a place for what it is about ("%1") gets `subject` there.
std::string SystemMessage(unsigned long error, const std::string& subject = "it");
