/*
 * Runs a child program to its end and hands back its standard output and exit code. The program is
 * resolved first, so that a missing one comes back as a result flag and not as an error. The
 * argument list is then joined into one quoted command line, the environment is merged, and the
 * child starts with its output on a pipe. The parent drains that pipe before it waits for the
 * process, since a child facing a full pipe would block and never exit.
 */
#include <windows.h>

#include <cwctype>
#include <set>
#include <string>
#include <vector>

#include "platform/subprocess.h"

namespace regsecret::platform {
namespace {

// Sole owner of one Windows handle. Copying is deleted because two owners would close the same
// handle twice.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : handle_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }
  HANDLE get() const { return handle_; }
  // Lets an API store a handle directly here. The object must be empty at that point, as a handle
  // already held would be overwritten without being closed.
  HANDLE* out() { return &handle_; }
  void Close() {
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, other calls as null, so neither is
    // passed to CloseHandle.
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    // Clearing the field lets the destructor run after an explicit Close() without closing twice.
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

std::wstring toWide(const std::string& text) {
  if (text.empty()) return std::wstring();
  // The first call only measures. The length is passed explicitly, so the count holds no
  // terminator and fits the string exactly.
  int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

// Used to build comparison keys only; the environment block keeps the original spelling of each
// name.
std::wstring upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

// Quotes one argument the way the C runtime splits a command line back.
void appendQuoted(std::wstring& line, const std::wstring& arg) {
  // An empty argument must still be quoted, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only before a quote: there each is doubled and one more escapes the
    // quote. For a\"b the count is 1, so three backslashes and the quote are written.
    if (c == L'"')
      line.append(backslashes * 2 + 1, L'\\');
    else
      line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// The inherited environment block with the overrides applied. Names compare
// without regard to case, as Windows does.
std::wstring environmentBlock(const std::vector<std::pair<std::string, std::string>>& env) {
  std::set<std::wstring> overridden;
  for (const auto& [name, value] : env) overridden.insert(upper(toWide(name)));
  std::wstring block;
  wchar_t* inherited = GetEnvironmentStringsW();
  for (const wchar_t* entry = inherited; entry != nullptr && *entry != L'\0';) {
    std::wstring text(entry);
    // Entries lie back to back, each ending in a null; the 1 steps over it. An empty entry marks
    // the end of the block.
    entry += text.size() + 1;
    size_t eq = text.find(L'=', 1);  // entries such as "=C:=C:\" start with '='
    if (overridden.count(upper(text.substr(0, eq))) != 0) continue;
    block += text;
    block += L'\0';
  }
  if (inherited != nullptr) FreeEnvironmentStringsW(inherited);
  for (const auto& [name, value] : env) {
    block += toWide(name) + L"=" + toWide(value);
    block += L'\0';
  }
  // The block ends with one more null after the last entry's own.
  block += L'\0';
  return block;
}

// The program a command names, found the way kubectl finds it: a name with a
// folder part is used as given; a bare name is looked up in the PATH folders
// only (never the current folder, where a planted program could wait), each
// tried as written when it has an extension and with every PATHEXT extension.
std::wstring findProgram(const std::wstring& name) {
  auto isFile = [](const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  };
  auto variable = [](const wchar_t* key) {
    DWORD size = GetEnvironmentVariableW(key, nullptr, 0);
    if (size == 0) return std::wstring();
    // With too small a buffer the call returns the size including the terminator, on success the
    // length without it, so the resize drops the terminator.
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(key, value.data(), size));
    return value;
  };
  auto split = [](const std::wstring& list) {
    std::vector<std::wstring> parts;
    size_t start = 0;
    while (start <= list.size()) {
      size_t end = list.find(L';', start);
      if (end == std::wstring::npos) end = list.size();
      // Empty entries are dropped: "a;;b" gives "a" and "b".
      if (end > start) parts.push_back(list.substr(start, end - start));
      start = end + 1;
    }
    return parts;
  };
  std::vector<std::wstring> extensions = split(variable(L"PATHEXT"));
  if (extensions.empty()) extensions = {L".COM", L".EXE", L".BAT", L".CMD"};
  const size_t dot = name.find_last_of(L'.');
  // A dot counts only when no separator follows it: in v1.2\tool it belongs to the folder, so the
  // name has no extension.
  const bool has_extension = dot != std::wstring::npos && name.find_first_of(L"\\/", dot) == std::wstring::npos;
  auto tryCandidates = [&](const std::wstring& base) -> std::wstring {
    if (has_extension && isFile(base)) return base;
    for (const std::wstring& ext : extensions) {
      if (isFile(base + ext)) return base + ext;
    }
    return L"";
  };
  // The colon makes drive forms such as C:tool bypass the PATH search as well.
  if (name.find_first_of(L"\\/:") != std::wstring::npos) return tryCandidates(name);
  for (std::wstring folder : split(variable(L"PATH"))) {
    // A PATH folder may be wrapped in quotes, which are not part of its name.
    if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"') folder = folder.substr(1, folder.size() - 2);
    if (folder.empty()) continue;
    if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    std::wstring found = tryCandidates(folder + name);
    if (!found.empty()) return found;
  }
  return L"";
}

}  // namespace

Result<SubprocessResult> RunCapturingOutput(const SubprocessOptions& options) {
  if (options.argv.empty() || options.argv[0].empty()) return Error("no program to run");
  const std::wstring program = findProgram(toWide(options.argv[0]));
  if (program.empty()) {
    SubprocessResult missing;
    missing.program_not_found = true;
    return missing;
  }
  // Makes the handles created with it inheritable, which the child needs for its standard streams.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle read_end;
  Handle write_end;
  if (!CreatePipe(read_end.out(), write_end.out(), &inherit, 0)) {
    return Error("CreatePipe failed: error " + std::to_string(GetLastError()));
  }
  // Only the write end is meant for the child, so the read end is taken out of inheritance again.
  SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);
  Handle null_input;
  if (!options.connect_stdin) {
    *null_input.out() = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inherit, OPEN_EXISTING, 0, nullptr);
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = options.connect_stdin ? GetStdHandle(STD_INPUT_HANDLE) : null_input.get();
  startup.hStdOutput = write_end.get();
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);

  std::wstring command_line;
  for (size_t i = 0; i < options.argv.size(); ++i) {
    if (i > 0) command_line += L' ';
    appendQuoted(command_line, toWide(options.argv[i]));
  }
  std::wstring env = environmentBlock(options.env);

  PROCESS_INFORMATION info{};
  // The resolved path is passed separately, so Windows does no search of its own; argv[0] stays as
  // the caller wrote it. CreateProcessW may write to the command line, hence the mutable buffer.
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                      CREATE_UNICODE_ENVIRONMENT, env.data(), nullptr, &startup, &info)) {
    DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
        code == ERROR_ACCESS_DENIED || code == ERROR_BAD_EXE_FORMAT) {
      SubprocessResult missing;
      missing.program_not_found = true;
      return missing;
    }
    return Error("CreateProcess " + options.argv[0] + ": error " + std::to_string(code));
  }
  Handle process(info.hProcess);
  Handle thread(info.hThread);
  // The pipe reports its end only when all write handles are closed. If the parent kept this one,
  // the read loop would never finish.
  write_end.Close();

  std::string output;
  bool too_long = false;
  char buffer[16384];
  DWORD read = 0;
  while (ReadFile(read_end.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
    // The output never exceeds the limit, so the subtraction cannot wrap. With a limit of 20000
    // and 16384 bytes stored, 3616 remain, and a read of 4000 stops the child; that chunk is not
    // kept. A limit of 0 means none.
    if (options.max_output_bytes > 0 && read > options.max_output_bytes - output.size()) {
      too_long = true;
      TerminateProcess(process.get(), 1);
      break;
    }
    output.append(buffer, read);
  }
  // The exit code is final only once the process has ended, also after TerminateProcess.
  WaitForSingleObject(process.get(), INFINITE);
  DWORD exit_code = 0;
  GetExitCodeProcess(process.get(), &exit_code);

  SubprocessResult result;
  result.exit_code = static_cast<int>(exit_code);
  result.output = SecretString(std::move(output));
  result.output_too_long = too_long;
  return result;
}

}  // namespace regsecret::platform
