// quillet_e2e_test.cpp: the real GUI plugin, its window driven by button presses, on a real block.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "block_text.h"
#include "resource.h"
#include "test_host.h"

namespace {

constexpr unsigned WINDOW_WAIT_MS = 15000;
constexpr unsigned EXIT_WAIT_MS = 10000;
constexpr unsigned char PATTERN = 0xCD;

std::string QuilletPath() {
    return ProgramBesideMe("Quillet");
}

struct WindowSearch {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK MatchProcessWindow(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<WindowSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char className[64] = {};
    GetClassNameA(window, className, sizeof className);
    if (owner == search->processId && std::strcmp(className, "Quillet") == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// The program's top-level window of class "Quillet" (other tests' windows are not ours).
HWND FindQuilletWindow(const StartedProgram& program) {
    WindowSearch search{program.processId(), nullptr};
    WaitUntil(WINDOW_WAIT_MS, [&] {
        EnumWindows(MatchProcessWindow, reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr && IsWindowVisible(search.found);
    });
    return search.found;
}

std::string ControlText(HWND control) {
    char text[128] = {};
    SendMessageA(control, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return text;
}

void Press(HWND window, int id) {
    SendMessageA(GetDlgItem(window, id), BM_CLICK, 0, 0);
}

bool IsChecked(HWND window, int id) {
    return SendMessageA(GetDlgItem(window, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// Presses Exit and expects a normal end.
void ExitNormally(const StartedProgram& program, HWND window) {
    PostMessageA(GetDlgItem(window, IDC_EXIT), BM_CLICK, 0, 0);
    unsigned exitCode = 99;
    ASSERT_TRUE(const_cast<StartedProgram&>(program).WaitForExit(EXIT_WAIT_MS, &exitCode));
    EXPECT_EQ(exitCode, 0u);
}

// How long a Quillet without a block takes from Exit to its end, at the quickest of two: no pause,
// only Wine's end of a process, which a busy machine makes long, and by a second or more from one
// end to the next. The quickest of several ends, a plugin's and this one's, are what a bound on
// its pauses compares: load only ever adds to them.
std::uint64_t BareExitMs() {
    std::uint64_t quickest = 0;
    for (int i = 0; i < 2; ++i) {
        StartedProgram quillet(QuilletPath(), {"Quillet.exe"});
        const HWND window = quillet.started() ? FindQuilletWindow(quillet) : nullptr;
        if (window == nullptr) {
            return 0;
        }
        const std::uint64_t pressed = NowMs();
        ExitNormally(quillet, window);
        const std::uint64_t took = NowMs() - pressed;
        quickest = i == 0 ? took : std::min(quickest, took);
    }
    return quickest;
}

TEST(QuilletWindow, ShowsTheTemplatesControlsAndModesChangeNothingElse) {
    // An attached block whose test is already over: the block must stay as it is.
    HostBlock host(UniqueBlockName("window"));
    ASSERT_TRUE(host.ok());
    std::memset(&host.block(), 0, sizeof(PluginInterfaceBlock));
    StartedProgram quillet(QuilletPath(), {"Quillet.exe", host.name()});
    ASSERT_TRUE(quillet.started());
    HWND window = FindQuilletWindow(quillet);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitUntil(5000, [&] { return Fresh(host.block().labelsChanged) == 1; }));

    char text[128] = {};
    GetClassNameA(window, text, sizeof text);
    EXPECT_STREQ(text, "Quillet");
    EXPECT_EQ(ControlText(window), "Vellamy Calderix Plugin with GUI sample");
    // The template's window styles, now visible; the system adds "clip siblings" itself.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)) & 0xFFFF0000u &
                  ~WS_CLIPSIBLINGS,
              0x80CF0000u | WS_VISIBLE);

    const struct {
        int id;
        const char* className;
        const char* text;
        DWORD style;
        DWORD exStyle;
    } controls[] = {
        {IDC_ACTION_1, "Button", "Action 1", BS_DEFPUSHBUTTON | WS_TABSTOP, 0},
        {IDC_ACTION_2, "Button", "Action 2", BS_PUSHBUTTON | WS_TABSTOP, 0},
        {IDHELP, "Button", "Help", BS_PUSHBUTTON | WS_TABSTOP, 0},
        {IDC_ABOUT, "Button", "About", BS_PUSHBUTTON | WS_TABSTOP, 0},
        {IDC_EXIT, "Button", "Exit", BS_PUSHBUTTON | WS_TABSTOP, 0},
        {IDC_MODE_1, "Button", "Mode 1", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 0},
        {IDC_MODE_2, "Button", "Mode 2", BS_AUTORADIOBUTTON | WS_TABSTOP, 0},
        {IDC_MODE_3, "Button", "Mode 3", BS_AUTORADIOBUTTON | WS_TABSTOP, 0},
        {IDC_STATUS_VALUE, "Static", "Stopped", SS_LEFT | WS_GROUP, WS_EX_STATICEDGE},
        {IDC_MODE_GROUP, "Button", "Mode", BS_GROUPBOX, 0},
        {IDC_PACKETS_SENT_VALUE, "Static", "N/A", SS_LEFT | WS_GROUP, WS_EX_STATICEDGE},
        {IDC_PACKETS_RECEIVED_VALUE, "Static", "N/A", SS_LEFT | WS_GROUP, WS_EX_STATICEDGE},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.text);
        HWND control = GetDlgItem(window, c.id);
        ASSERT_NE(control, nullptr);
        GetClassNameA(control, text, sizeof text);
        EXPECT_STRCASEEQ(text, c.className);
        EXPECT_EQ(ControlText(control), c.text);
        const auto style = static_cast<DWORD>(GetWindowLongA(control, GWL_STYLE));
        EXPECT_EQ(style & (WS_CHILD | WS_VISIBLE), static_cast<DWORD>(WS_CHILD | WS_VISIBLE));
        EXPECT_EQ(style & (WS_GROUP | WS_TABSTOP | 0x0F), c.style);
        // The dialog manager adds "no parent notify" to every control it creates.
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(control, GWL_EXSTYLE)) & ~WS_EX_NOPARENTNOTIFY,
                  c.exStyle);
    }
    // The three captions without an id, in template order, right-aligned by extended style.
    std::vector<std::string> captions;
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (GetDlgCtrlID(child) == 0xFFFF || GetDlgCtrlID(child) == -1) {
            captions.push_back(ControlText(child));
            EXPECT_TRUE(GetWindowLongA(child, GWL_EXSTYLE) & WS_EX_RIGHT) << captions.back();
        }
    }
    EXPECT_EQ(captions, (std::vector<std::string>{"Status", "Packets Sent", "Packets Rec."}));

    EXPECT_FALSE(IsChecked(window, IDC_MODE_1));
    EXPECT_FALSE(IsChecked(window, IDC_MODE_2));
    EXPECT_FALSE(IsChecked(window, IDC_MODE_3));

    PluginInterfaceBlock before;
    std::memcpy(&before, &host.block(), sizeof before);
    for (int mode : {IDC_MODE_2, IDC_MODE_3, IDC_MODE_1}) {
        Press(window, mode);
        for (int other : {IDC_MODE_1, IDC_MODE_2, IDC_MODE_3}) {
            EXPECT_EQ(IsChecked(window, other), other == mode) << mode << " " << other;
        }
    }
    Press(window, IDHELP);
    Press(window, IDC_ABOUT);
    EXPECT_EQ(ControlText(window), "Vellamy Calderix Plugin with GUI sample");
    EXPECT_EQ(ControlText(GetDlgItem(window, IDC_STATUS_VALUE)), "Stopped");
    EXPECT_EQ(ControlText(GetDlgItem(window, IDC_MODE_2)), "Mode 2");
    EXPECT_EQ(std::memcmp(&before, &host.block(), sizeof before), 0);

    ExitNormally(quillet, window);
}

TEST(QuilletWindow, ActionsPressedDuringOneCycleBecomeOneErrorEachInOrder) {
    HostBlock host(UniqueBlockName("actions"));
    ASSERT_TRUE(host.ok());
    PluginInterfaceBlock& b = host.block();
    std::memset(&b, 0, sizeof b);
    b.running = 1;
    b.loadLevel = 100;
    StartedProgram quillet(QuilletPath(), {"Quillet.exe", host.name(), "trailing"});
    ASSERT_TRUE(quillet.started());
    HWND window = FindQuilletWindow(quillet);
    ASSERT_NE(window, nullptr);

    // The GUI texts, once the first write steps are in.
    ASSERT_TRUE(WaitUntil(5000, [&] { return Fresh(b.writeCount) >= 5; }));
    EXPECT_EQ(BlockText(b.testName, 20), "Test plugin");
    EXPECT_EQ(BlockText(b.writeLabel, 20), "Write (MBytes):");
    EXPECT_EQ(BlockText(b.readLabel, 20), "Read (MBytes):");
    EXPECT_EQ(BlockText(b.verifyLabel, 20), "Verify (MBytes):");
    EXPECT_EQ(BlockText(b.user1Label, 20), "Apples:");
    EXPECT_EQ(BlockText(b.user2Label, 20), "Oranges:");
    EXPECT_EQ(BlockText(b.user2Value, 20), "0 oranges");
    const std::string apples = BlockText(b.user1Value, 20);
    EXPECT_NE(apples.find(" apples"), std::string::npos) << apples;

    Press(window, IDC_ACTION_1);
    Press(window, IDC_ACTION_1);
    Press(window, IDC_ACTION_2);

    // Play the host: take each error, but hold the first user-action error for 1.2 s and see
    // that nothing new arrives meanwhile.
    struct Taken {
        std::int32_t count;
        std::string text;
    };
    std::vector<Taken> taken;
    const std::uint64_t start = NowMs();
    // Four errors come within two cycles, some 10 s on a busy machine of two cores; the bound is
    // only for a plugin that never brings them.
    while (taken.size() < 4 && NowMs() - start < 60000) {
        if (Fresh(b.errorPending)) {
            taken.push_back({Fresh(b.errorCount), BlockText(b.errorText, 100)});
            if (taken.size() == 2) {
                const std::uint64_t held = NowMs();
                while (NowMs() - held < 1200) {
                    EXPECT_EQ(Fresh(b.errorCount), 2);
                    PauseMs(5);
                }
            }
            b.errorPending = 0;
        }
        if (Fresh(b.labelsChanged)) {
            b.labelsChanged = 0;
        }
        PauseMs(1);
    }
    const char* cycleError = "Plugin specified error message. This may be up to 100 characters "
                             "long ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    ASSERT_EQ(taken.size(), 4u);
    EXPECT_EQ(taken[0].count, 1);
    EXPECT_EQ(taken[0].text, cycleError);
    EXPECT_EQ(taken[1].count, 2);
    EXPECT_EQ(taken[1].text, "User action error 1. This may be up to 100 characters long "
                             "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_EQ(taken[2].count, 3);
    EXPECT_EQ(taken[2].text, "User action error 2. This may be up to 100 characters long "
                             "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // The next cycle brings only its own error: the double press was one request.
    EXPECT_EQ(taken[3].count, 4);
    EXPECT_EQ(taken[3].text, cycleError);
    EXPECT_EQ(Fresh(b.verifyCount), 2);
    EXPECT_NE(BlockText(b.user2Value, 20).find(" oranges"), std::string::npos);

    ExitNormally(quillet, window);
}

TEST(QuilletWindow, ExitAndTheCloseBoxStopTheTestAndEndTheProgram) {
    const struct {
        const char* what;
        UINT message;
        WPARAM wParam;
        bool toButton;
    } ways[] = {
        {"Exit button", BM_CLICK, 0, true},
        {"close box", WM_SYSCOMMAND, SC_CLOSE, false},
    };
    std::uint64_t quickest = 0;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        HostBlock host(UniqueBlockName("close"));
        ASSERT_TRUE(host.ok());
        PluginInterfaceBlock& b = host.block();
        std::memset(&b, 0, sizeof b);
        b.running = 1;
        b.loadLevel = 100;
        StartedProgram quillet(QuilletPath(), {"Quillet.exe", host.name()});
        ASSERT_TRUE(quillet.started());
        HWND window = FindQuilletWindow(quillet);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(WaitUntil(5000, [&] { return Fresh(b.state) == STATE_WRITING; }));

        const std::uint64_t pressed = NowMs();
        PostMessageA(way.toButton ? GetDlgItem(window, IDC_EXIT) : window, way.message, way.wParam,
                     0);
        ASSERT_TRUE(WaitUntil(5000, [&] { return Fresh(b.running) == 0; }));
        const std::int32_t state = Fresh(b.state);
        // The worker may still write a later phase's code before the process ends.
        EXPECT_TRUE(state == STATE_CLOSED || state == STATE_WRITING || state == STATE_READING)
            << state;
        unsigned exitCode = 99;
        ASSERT_TRUE(quillet.WaitForExit(EXIT_WAIT_MS, &exitCode));
        const std::uint64_t took = NowMs() - pressed;
        EXPECT_EQ(exitCode, 0u);
        EXPECT_GE(took, 95u);
        quickest = quickest == 0 ? took : std::min(quickest, took);
        EXPECT_EQ(Fresh(b.running), 0);
    }
    // One pause of 100 ms, as the host wrote no new value: not ten. Measured against the end of a
    // Quillet without a block, which pauses not at all.
    const std::uint64_t bare = BareExitMs();
    ASSERT_GT(bare, 0u);
    EXPECT_LE(quickest, bare + 700) << "a Quillet without a block ended in " << bare << " ms";
}

TEST(QuilletWindow, WithoutAUsableNameTheWindowWorksAndNoBlockIsWritten) {
    const std::string good = UniqueBlockName("noname");
    const std::string refused = "ZZ" + good;
    const struct {
        const char* what;
        std::vector<std::string> tokens;
    } cases[] = {
        {"no name at all", {"Quillet.exe"}},
        {"a refused name", {"Quillet.exe", refused}},
        {"a name without a region", {"Quillet.exe", good + "_missing"}},
    };
    std::uint64_t quickest = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HostBlock host(good);
        HostBlock refusedHost(refused);
        ASSERT_TRUE(host.ok() && refusedHost.ok());
        FillBlock(host.block(), PATTERN);
        FillBlock(refusedHost.block(), PATTERN);
        StartedProgram quillet(QuilletPath(), c.tokens);
        ASSERT_TRUE(quillet.started());
        HWND window = FindQuilletWindow(quillet);
        ASSERT_NE(window, nullptr);
        Press(window, IDC_ACTION_1);
        Press(window, IDC_MODE_1);
        EXPECT_TRUE(IsChecked(window, IDC_MODE_1));
        const std::uint64_t pressed = NowMs();
        ExitNormally(quillet, window);
        const std::uint64_t took = NowMs() - pressed;
        quickest = quickest == 0 ? took : std::min(quickest, took);
        EXPECT_TRUE(BlockHolds(host.block(), PATTERN));
        EXPECT_TRUE(BlockHolds(refusedHost.block(), PATTERN));
    }
    // No pause without a block, not the ten of 100 ms: the quickest of the three ends at most what
    // the machine took to end another such Quillet, and a little.
    const std::uint64_t bare = BareExitMs();
    ASSERT_GT(bare, 0u);
    EXPECT_LE(quickest, bare + 500) << "another ended in " << bare << " ms";
}

TEST(QuilletWindow, FindsItsBlockAmongTheTokens) {
    const std::string first = UniqueBlockName("first");
    const std::string second = UniqueBlockName("second");
    const struct {
        const char* what;
        std::vector<std::string> tokens;
        bool firstWritten;
    } cases[] = {
        {"second of three tokens", {"Quillet.exe", first, "other"}, true},
        {"the later of two", {"Quillet.exe", second, first}, true},
        {"the earlier of two is passed over", {"Quillet.exe", first, second}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HostBlock firstHost(first);
        HostBlock secondHost(second);
        ASSERT_TRUE(firstHost.ok() && secondHost.ok());
        FillBlock(firstHost.block(), PATTERN);
        FillBlock(secondHost.block(), PATTERN);
        firstHost.block().running = 0;
        secondHost.block().running = 0;
        StartedProgram quillet(QuilletPath(), c.tokens);
        ASSERT_TRUE(quillet.started());
        HWND window = FindQuilletWindow(quillet);
        ASSERT_NE(window, nullptr);
        HostBlock& written = c.firstWritten ? firstHost : secondHost;
        HostBlock& untouched = c.firstWritten ? secondHost : firstHost;
        EXPECT_TRUE(WaitUntil(5000, [&] { return Fresh(written.block().labelsChanged) == 1; }));
        EXPECT_EQ(BlockText(written.block().testName, 20), "Test plugin");
        EXPECT_EQ(BlockText(written.block().user1Value, 20), "0 apples");
        untouched.block().running = static_cast<std::int32_t>(0xCDCDCDCD);
        EXPECT_TRUE(BlockHolds(untouched.block(), PATTERN));
        ExitNormally(quillet, window);
        EXPECT_EQ(written.block().state, STATE_CLOSED);
    }
}

} // namespace
