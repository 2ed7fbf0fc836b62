// console_texts.cpp: the texts the console plugin publishes.
#include "console_texts.h"

const CycleTextSet CONSOLE_TEXTS = {
    "Test plugin",      // first test name
    "Value 1",          // initial user-1 value
    "Value 2",          // initial user-2 value
    "Write (MBytes):",  // first write caption
    "Read (MBytes):",   // first read caption
    "Verify (MBytes):", // first verify caption
    "User def 1:",      // first user-1 caption
    "User def 2:",      // first user-2 caption
    "%d writes step 1", // write counter format, first set
    "%d writes step 2", // write counter format, second set
    "%d reads step 1",  // read counter format, first set
    "%d reads step 2",  // read counter format, second set
    "Plugin specified error message. This may be up to 200 characters long "
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ", // cycle error text
    "Test plugin2",               // second test name
    "Testing hardware XYZ",       // second state text
    "Write operations:",          // second write caption
    "Read operations:",           // second read caption
    "Verify operations:",         // second verify caption
    "User Defined text 1:",       // second user-1 caption
    "User Defined text 2:",       // second user-2 caption
};
