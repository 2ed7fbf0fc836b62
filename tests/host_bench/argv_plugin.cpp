// argv_plugin.cpp: a plugin that only says what its main received, argc and each argument in
// brackets, and ends with exit code 1 before it attaches to anything. Built as a console program
// and as a GUI one (whose standard output is the host's to give, as the console one's).
#include <cstdio>

int main(int argc, char** argv) {
    std::printf("argc %d\n", argc);
    for (int i = 0; i < argc; ++i) {
        std::printf("argv[%d] [%s]\n", i, argv[i]);
    }
    return 1;
}
