// console_text.h: the bench's text, UTF-8 throughout, shown as it is on a console too.
#pragma once

// When the bench writes to a console: its output code page is UTF-8 for as long as the bench
// runs, and what it was once the bench ends; and its standard output and error reach the console
// unchanged and whole (no conversion by the C run time, a buffer flushed where the bench flushes
// and at its end), so that a character's bytes arrive together. Nothing otherwise.
void UseUtf8Console();
