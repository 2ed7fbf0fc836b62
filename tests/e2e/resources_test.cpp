// resources_test.cpp: the resources the programs carry, read back from the built executables.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "resource.h"
#include "test_host.h"

namespace {

// A program's resources, loaded as data.
class Resources {
  public:
    // Mapping the program as a data file gives access to its resources without running any of its
    // code. A failed load leaves module_ null, which ok() reports.
    explicit Resources(const char* program)
        : module_(LoadLibraryExA(ProgramBesideMe(program).c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE)) {}
    ~Resources() {
        if (module_) {
            FreeLibrary(module_);
        }
    }
    // Tests ask this before they read anything: FindResourceA takes a null module to mean the
    // running process, so the lookups would search the test program itself.
    bool ok() const { return module_ != nullptr; }

    // Gives a copy of the resource, so the result stays valid after the module is freed. A
    // resource that is not there gives an empty string, which reads the same as one of no length.
    std::string Bytes(LPCSTR name, LPCSTR type) const {
        HRSRC found = FindResourceA(module_, name, type);
        if (!found) {
            return "";
        }
        HGLOBAL loaded = LoadResource(module_, found);
        return std::string(static_cast<const char*>(LockResource(loaded)),
                           SizeofResource(module_, found));
    }

    // The resource types present, by number (named types as 0).
    std::set<std::uintptr_t> Types() const {
        std::set<std::uintptr_t> types;
        EnumResourceTypesA(module_, CollectType, reinterpret_cast<LONG_PTR>(&types));
        return types;
    }

  private:
    static BOOL CALLBACK CollectType(HMODULE, LPSTR type, LONG_PTR parameter) {
        auto* types = reinterpret_cast<std::set<std::uintptr_t>*>(parameter);
        // A named type's pointer is an address with no lasting meaning, so it is stored as 0, and
        // several named types leave a single 0. A test that expects certain numbers then fails on
        // any named type.
        types->insert(IS_INTRESOURCE(type) ? reinterpret_cast<std::uintptr_t>(type) : 0);
        return TRUE;
    }
    HMODULE module_;
};

// Reads a dialog template field by field.
class TemplateReader {
  public:
    // The reader keeps a reference, not a copy: the string must outlive it, as the named local in
    // the dialog test does.
    explicit TemplateReader(const std::string& bytes) : bytes_(bytes) {}
    // A field that would run past the end reads as zero, and the position advances all the same,
    // so later reads give zero too. With 10 bytes and the position at 8, a WORD is read, but a
    // DWORD gives 0 and moves on to 12.
    template <typename T> T Next() {
        T value{};
        if (at_ + sizeof(T) <= bytes_.size()) {
            std::memcpy(&value, bytes_.data() + at_, sizeof(T));
        }
        at_ += sizeof(T);
        return value;
    }
    // A name or an ordinal, as "#n" for an ordinal and "" for none.
    std::string NameOrOrdinal() {
        // The first word decides the form: 0 means nothing is there, 0xFFFF means that one more
        // word holds an ordinal, and anything else is already the first character of a
        // zero-terminated name. The words FFFF 0080 thus give "#128".
        const WORD first = Next<WORD>();
        if (first == 0) {
            return "";
        }
        if (first == 0xFFFF) {
            return std::string("#").append(std::to_string(Next<WORD>()));
        }
        std::string name(1, static_cast<char>(first));
        for (WORD c = Next<WORD>(); c != 0; c = Next<WORD>()) {
            name += static_cast<char>(c);
        }
        return name;
    }
    // Rounds up to a multiple of four counted from the template's start: 73 becomes 76, and 76
    // stays.
    void AlignTo4() { at_ = (at_ + 3) & ~static_cast<std::size_t>(3); }
    void Skip(std::size_t count) { at_ += count; }

  private:
    const std::string& bytes_;
    std::size_t at_ = 0;
};

// Brings both ways of storing a window class to one spelling: the predefined ordinals 128 and 130
// become their names, and a name is put in lower case, so "BUTTON" and "#128" both give "button".
std::string ClassName(const std::string& nameOrOrdinal) {
    if (nameOrOrdinal == "#128") {
        return "button";
    }
    if (nameOrOrdinal == "#130") {
        return "static";
    }
    std::string lower = nameOrOrdinal;
    for (char& c : lower) {
        c = static_cast<char>(tolower(c));
    }
    return lower;
}

TEST(QuilletResources, DialogTemplateIsTheOneThePluginDefines) {
    Resources quillet("Quillet");
    ASSERT_TRUE(quillet.ok());
    const std::string bytes = quillet.Bytes("Quillet", MAKEINTRESOURCEA(5) /* RT_DIALOG */);
    ASSERT_FALSE(bytes.empty());
    TemplateReader t(bytes);
    EXPECT_EQ(t.Next<WORD>(), 1);      // extended template
    EXPECT_EQ(t.Next<WORD>(), 0xFFFF); // its signature
    EXPECT_EQ(t.Next<DWORD>(), 0u);    // help context
    EXPECT_EQ(t.Next<DWORD>(), 0u);    // extended style
    EXPECT_EQ(t.Next<DWORD>(), 0x80CF0040u);
    const WORD count = t.Next<WORD>();
    EXPECT_EQ(t.Next<short>(), 0);
    EXPECT_EQ(t.Next<short>(), 0);
    EXPECT_EQ(t.Next<short>(), 269);
    EXPECT_EQ(t.Next<short>(), 175);
    EXPECT_EQ(t.NameOrOrdinal(), ""); // no menu
    // The class. Window class names are compared without regard to case, and one resource
    // compiler stores this one in capitals.
    EXPECT_EQ(ClassName(t.NameOrOrdinal()), "quillet");
    EXPECT_EQ(t.NameOrOrdinal(), "Vellamy Calderix Plugin with GUI sample");
    EXPECT_EQ(t.Next<WORD>(), 8); // points
    EXPECT_EQ(t.Next<WORD>(), 0); // weight
    EXPECT_EQ(t.Next<BYTE>(), 0); // not italic
    EXPECT_EQ(t.Next<BYTE>(), 1); // character set
    EXPECT_EQ(t.NameOrOrdinal(), "MS Sans Serif");

    // The expected controls all carry these two styles, so the table lists only what differs.
    // Action 1 is expected as 0x50010001: this base of 0x50000000, WS_TABSTOP 0x00010000 and
    // BS_DEFPUSHBUTTON 1.
    const DWORD base = WS_CHILD | WS_VISIBLE;
    const struct {
        int id;
        const char* className;
        DWORD style;
        DWORD exStyle;
        const char* text;
        short x, y, cx, cy;
    } controls[] = {
        {IDC_ACTION_1, "button", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, "Action 1", 82, 120, 50, 14},
        {IDC_ACTION_2, "button", BS_PUSHBUTTON | WS_TABSTOP, 0, "Action 2", 137, 120, 50, 14},
        {IDHELP, "button", BS_PUSHBUTTON | WS_TABSTOP, 0, "Help", 137, 139, 50, 14},
        {IDC_ABOUT, "button", BS_PUSHBUTTON | WS_TABSTOP, 0, "About", 82, 139, 50, 14},
        {IDC_EXIT, "button", BS_PUSHBUTTON | WS_TABSTOP, 0, "Exit", 137, 158, 50, 14},
        {IDC_MODE_1, "button", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 0, "Mode 1", 106, 16, 75,
         13},
        {IDC_MODE_2, "button", BS_AUTORADIOBUTTON | WS_TABSTOP, 0, "Mode 2", 106, 28, 75, 16},
        {IDC_MODE_3, "button", BS_AUTORADIOBUTTON | WS_TABSTOP, 0, "Mode 3", 106, 43, 75, 16},
        {-1, "static", SS_LEFT | WS_GROUP, WS_EX_RIGHT, "Status", 103, 73, 25, 11},
        {IDC_STATUS_VALUE, "static", SS_LEFT | WS_GROUP, WS_EX_STATICEDGE, "Stopped", 132, 73, 56,
         11},
        {IDC_MODE_GROUP, "button", BS_GROUPBOX, 0, "Mode", 97, 7, 92, 56},
        {-1, "static", SS_LEFT | WS_GROUP, WS_EX_RIGHT, "Packets Sent", 79, 88, 49, 11},
        {IDC_PACKETS_SENT_VALUE, "static", SS_LEFT | WS_GROUP, WS_EX_STATICEDGE, "N/A", 132, 88, 56,
         11},
        {-1, "static", SS_LEFT | WS_GROUP, WS_EX_RIGHT, "Packets Rec.", 79, 103, 49, 11},
        {IDC_PACKETS_RECEIVED_VALUE, "static", SS_LEFT | WS_GROUP, WS_EX_STATICEDGE, "N/A", 132,
         103, 56, 11},
    };
    ASSERT_EQ(count, sizeof controls / sizeof controls[0]);
    for (const auto& c : controls) {
        SCOPED_TRACE(c.text);
        // Each item starts on a four-byte boundary, while the strings before it can end on any
        // even offset.
        t.AlignTo4();
        EXPECT_EQ(t.Next<DWORD>(), 0u); // help context
        EXPECT_EQ(t.Next<DWORD>(), c.exStyle);
        EXPECT_EQ(t.Next<DWORD>(), base | c.style);
        EXPECT_EQ(t.Next<short>(), c.x);
        EXPECT_EQ(t.Next<short>(), c.y);
        EXPECT_EQ(t.Next<short>(), c.cx);
        EXPECT_EQ(t.Next<short>(), c.cy);
        // Only the low word is compared, as a signed short, so the -1 of the plain labels matches
        // whether the template holds 0xFFFF or 0xFFFFFFFF.
        EXPECT_EQ(static_cast<short>(t.Next<DWORD>() & 0xFFFF), c.id);
        EXPECT_EQ(ClassName(t.NameOrOrdinal()), c.className);
        EXPECT_EQ(t.NameOrOrdinal(), c.text);
        const WORD extra = t.Next<WORD>();
        EXPECT_EQ(extra, 0u); // no creation data
        // Passes over the creation data even when the check above has failed, so that the next
        // item is still read from its own start.
        t.Skip(extra);
    }
}

std::string VersionString(const std::string& info, const char* name) {
    UINT length = 0;
    char* value = nullptr;
    const std::string path = std::string("\\StringFileInfo\\040904b0\\") + name;
    if (!VerQueryValueA(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length)) {
        return "<none>";
    }
    // The length counts the closing zero, which is dropped: "2.0.1000.0" comes back as 11 and
    // gives 10 characters. A length of 0 gives an empty string instead of wrapping round.
    return std::string(value, length > 0 ? length - 1 : 0);
}

TEST(QuilletResources, VersionManifestAndNothingElse) {
    const std::string path = ProgramBesideMe("Quillet");
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), nullptr);
    ASSERT_GT(size, 0u);
    std::string info(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    // Each DWORD packs two parts of the version, high word first: 0x00020000 is 2.0 and 0x03E80000
    // is 1000.0, since 0x03E8 is 1000. Together they must agree with the text "2.0.1000.0" below.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00020000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x03E80000u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00020000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x03E80000u);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    EXPECT_EQ(fixed->dwFileFlags, 0u);
    EXPECT_EQ(VersionString(info, "FileVersion"), "2.0.1000.0");
    EXPECT_EQ(VersionString(info, "ProductVersion"), "2.0.1000.0");
    EXPECT_EQ(VersionString(info, "InternalName"), "Quillet");

    Resources quillet("Quillet");
    ASSERT_TRUE(quillet.ok());
    const std::string manifest = quillet.Bytes(MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    for (const char* part : {"name=\"Quillet\" version=\"1.0.0.0\" processorArchitecture=\"x86\" "
                             "type=\"win32\"",
                             "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
                             "language=\"*\"", "level=\"asInvoker\" uiAccess=\"false\""}) {
        EXPECT_NE(manifest.find(part), std::string::npos) << part;
    }
    // A dialog, a version and a manifest: no icon, menu, string table or accelerators.
    EXPECT_EQ(quillet.Types(), (std::set<std::uintptr_t>{5, 16, 24}));
}

TEST(ConsoleProgramResources, OnlyAManifestThatRunsAsTheInvoker) {
    for (const char* program : {"plugin", "subscript_writer"}) {
        SCOPED_TRACE(program);
        Resources resources(program);
        ASSERT_TRUE(resources.ok());
        const std::string manifest = resources.Bytes(MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
        EXPECT_NE(manifest.find("level=\"asInvoker\" uiAccess=\"false\""), std::string::npos);
        // Comparing the whole set catches an extra type as well as a missing one, including a
        // named type, which would show up as 0.
        EXPECT_EQ(resources.Types(), (std::set<std::uintptr_t>{24}));
    }
}

} // namespace
