// process_start.cpp: a program started so that it inherits only the handles meant for it.
#include "host/process_start.h"

#include <algorithm>

#include "record/win32/wide_text.h"

namespace {

bool Usable(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// The handles to inherit, each once: the system refuses a list that names one twice.
std::vector<HANDLE> Inherited(const StandardHandles& standard,
                              const std::vector<HANDLE>& alsoInherited) {
    std::vector<HANDLE> handles;
    for (const HANDLE handle : {standard.input, standard.output, standard.error}) {
        handles.push_back(handle);
    }
    handles.insert(handles.end(), alsoInherited.begin(), alsoInherited.end());
    handles.erase(std::remove_if(handles.begin(), handles.end(),
                                 [](HANDLE handle) { return !Usable(handle); }),
                  handles.end());
    std::sort(handles.begin(), handles.end());
    handles.erase(std::unique(handles.begin(), handles.end()), handles.end());
    return handles;
}

// The list of the handles to inherit, as the system takes it with the startup information.
class HandleList {
  public:
    explicit HandleList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
        if (handles_.empty()) {
            return;
        }
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
            error_ = GetLastError();
            return;
        }
        initialized_ = true;
        if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                       handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
            error_ = GetLastError();
        }
    }
    ~HandleList() {
        if (initialized_) {
            DeleteProcThreadAttributeList(attributes());
        }
    }
    HandleList(const HandleList&) = delete;
    HandleList& operator=(const HandleList&) = delete;

    bool empty() const { return handles_.empty(); }
    DWORD error() const { return error_; }
    LPPROC_THREAD_ATTRIBUTE_LIST attributes() {
        return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    }

  private:
    std::vector<HANDLE> handles_;
    std::vector<unsigned char> storage_;
    bool initialized_ = false;
    DWORD error_ = 0;
};

} // namespace

void KeepStandardHandlesToItself() {
    for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE handle = GetStdHandle(which);
        if (Usable(handle)) {
            SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
        }
    }
}

std::vector<std::wstring> StartNames(const std::string& path) {
    std::vector<std::wstring> names{Wide(path)};
    if (names[0].size() < MAX_PATH) {
        return names;
    }
    const std::wstring prefixed = WidePath(path);
    std::wstring shortened(GetShortPathNameW(prefixed.c_str(), nullptr, 0), L'\0');
    const DWORD length =
        GetShortPathNameW(prefixed.c_str(), shortened.data(), static_cast<DWORD>(shortened.size()));
    if (length == 0 || length >= shortened.size()) {
        return names;
    }
    shortened.resize(length);
    if (shortened.rfind(L"\\\\?\\", 0) == 0) {
        names.push_back(shortened.substr(4));
        names.push_back(shortened);
    } else {
        names.push_back(shortened);
    }
    return names;
}

ProcessStart StartProcess(const std::string& path, const std::string& commandLine,
                          const std::string& directory, const StandardHandles& standard,
                          DWORD flags, const std::vector<HANDLE>& alsoInherited,
                          ConsoleOf console) {
    ProcessStart start;
    for (const std::wstring& name : StartNames(path)) {
        const ProcessStart tried = StartProcessAs(name, Wide(commandLine), Wide(directory),
                                                  standard, flags, alsoInherited, console);
        if (tried.started) {
            return tried;
        }
        start.error = start.error != 0 ? start.error : tried.error;
    }
    return start;
}

ProcessStart StartProcessAs(const std::wstring& name, const std::wstring& commandLine,
                            const std::wstring& directory, const StandardHandles& standard,
                            DWORD flags, const std::vector<HANDLE>& alsoInherited,
                            ConsoleOf console) {
    ProcessStart start;
    HandleList list(Inherited(standard, alsoInherited));
    if (list.error() != 0) {
        start.error = list.error();
        return start;
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = standard.input;
    startup.StartupInfo.hStdOutput = standard.output;
    startup.StartupInfo.hStdError = standard.error;
    // Without a list the system would hand on every inheritable handle of the caller's: its own
    // standard handles, the files it writes, what another thread has just made for another
    // program. With none to inherit, none is.
    if (!list.empty()) {
        startup.lpAttributeList = list.attributes();
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    // The caller's console would let the program write to the caller's terminal past its output;
    // none at all would give each console program it starts a console of its own, a window (and
    // Wine's debugger, started at a crash, would lose the way to the program's output).
    if (console == ConsoleOf::Itself &&
        (flags & (CREATE_NEW_CONSOLE | CREATE_NO_WINDOW | DETACHED_PROCESS)) == 0) {
        flags |= CREATE_NO_WINDOW;
    }
    std::wstring line = commandLine;
    if (CreateProcessW(name.c_str(), line.data(), nullptr, nullptr, !list.empty(), flags, nullptr,
                       directory.empty() ? nullptr : directory.c_str(), &startup.StartupInfo,
                       &start.process)) {
        start.started = true;
    } else {
        start.error = GetLastError();
        SetLastError(start.error);
    }
    return start;
}
