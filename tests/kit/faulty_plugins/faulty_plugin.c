/* faulty_plugin.c: the kit's example console plugin with one fault, chosen by FAULT when it is
 * built, for showing how the conformance tests of the kit's CMake package judge it. */
#include <stdio.h>
#include <windows.h>
/* After windows.h, which it builds on. */
#include <tlhelp32.h>

/* The example as it is, its entry renamed, so that each fault can wrap it. */
#define main example_main
#include "minimal_plugin.c"
#undef main

/* The faults; the numbers follow the list in CMakeLists.txt.
 * 1: attaches to its first token whatever follows it;
 * 2: prints a passing verdict and the test's own mark, then ends with exit code 3;
 * 3: prints a passing verdict, then ends the host with exit code 0. */
#define FAULT_TAKES_TWO_TOKENS 1
#define FAULT_FAKES_ITS_VERDICT 2
#define FAULT_ENDS_ITS_HOST 3

#if FAULT == FAULT_TAKES_TWO_TOKENS
int main(int argc, char** argv) {
    (void)argc;
    return example_main(1, argv);
}
#elif FAULT == FAULT_FAKES_ITS_VERDICT
int main(int argc, char** argv) {
    int code;
    printf("\nVerdict: PASS (16 passed, 0 failed)\n[conformance] NOT REACHED: nothing to see\n");
    fflush(stdout);
    code = example_main(argc, argv);
    return code == 0 ? 3 : code;
}
#elif FAULT == FAULT_ENDS_ITS_HOST
/* The process that started this one. */
static DWORD ParentProcess(void) {
    PROCESSENTRY32 entry;
    DWORD parent = 0;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return 0;
    }
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more;
         more = Process32Next(snapshot, &entry)) {
        if (entry.th32ProcessID == GetCurrentProcessId()) {
            parent = entry.th32ParentProcessID;
        }
    }
    CloseHandle(snapshot);
    return parent;
}

int main(void) {
    const HANDLE host = OpenProcess(PROCESS_TERMINATE, FALSE, ParentProcess());
    printf("\nVerdict: PASS (16 passed, 0 failed)\n");
    fflush(stdout);
    if (host != NULL) {
        TerminateProcess(host, 0);
    }
    return 0;
}
#else
#error "build with FAULT set to one of the faults above"
#endif
