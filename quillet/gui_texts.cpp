// gui_texts.cpp: the texts the GUI plugin publishes.
#include "gui_texts.h"

const CycleTextSet GUI_TEXTS = {
    "Test plugin",      // first test name
    "0 apples",         // initial user-1 value
    "0 oranges",        // initial user-2 value
    "Write (MBytes):",  // first write caption
    "Read (MBytes):",   // first read caption
    "Verify (MBytes):", // first verify caption
    "Apples:",          // first user-1 caption
    "Oranges:",         // first user-2 caption
    "%d apples",        // write counter format, first set
    "%d apes",          // write counter format, second set
    "%d oranges",       // read counter format, first set
    "%d monkeys",       // read counter format, second set
    "Plugin specified error message. This may be up to 100 characters long "
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ", // cycle error text
    "Test plugin2",               // second test name
    "Eating Bannanas",            // second state text
    "Bannanas Grown:",            // second write caption
    "Banannas Eaten:",            // second read caption
    "Bannanas enjoyed:",          // second verify caption
    "Gorillas happy:",            // second user-1 caption
    "Gorillas sad:",              // second user-2 caption
};

const char USER_ACTION_1_TEXT[] =
    "User action error 1. This may be up to 100 characters long ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const char USER_ACTION_2_TEXT[] =
    "User action error 2. This may be up to 100 characters long ABCDEFGHIJKLMNOPQRSTUVWXYZ";
