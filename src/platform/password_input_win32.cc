#include <windows.h>

#include <atomic>
#include <string>

#include "platform/password_input.h"
#include "platform/signals.h"
#include "platform/std_handle_win32.h"

namespace regsecret::platform {
namespace {

// The console and the mode to go back to. The control handler reads them
// without a lock while `armed` is set.
std::atomic<HANDLE> saved_handle{nullptr};
std::atomic<DWORD> saved_mode{0};
std::atomic<bool> armed{false};
std::atomic<bool> in_use{false};

// The console's end-of-file key, Ctrl+Z, arrives as this character once line
// input is off.
constexpr wchar_t kEndOfFile = 0x1A;

void restoreOnTermination() {
  if (armed.load()) SetConsoleMode(saved_handle.load(), saved_mode.load());
}

// As the system words it, starting lower case like our other messages.
Error systemError(DWORD code) {
  char* buffer = nullptr;
  DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text = length > 0 ? std::string(buffer, length) : "error " + std::to_string(code);
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) {
    text.pop_back();
  }
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return Error(text);
}

void appendUtf8(char32_t code_point, std::string& out) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

bool isHighSurrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(wchar_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

Result<PasswordMode> PasswordMode::Start() {
  if (in_use.exchange(true)) return Error("the terminal is already in password mode");
  HANDLE input = StdHandle(StdStream::kIn);
  DWORD current = 0;
  if (input == nullptr || input == INVALID_HANDLE_VALUE) {
    in_use.store(false);
    return systemError(ERROR_INVALID_HANDLE);
  }
  if (!GetConsoleMode(input, &current)) {
    DWORD code = GetLastError();
    in_use.store(false);
    return systemError(code);
  }
  saved_handle.store(input);
  saved_mode.store(current);
  armed.store(true);
  InstallTerminationHook(restoreOnTermination);
  PasswordMode mode;  // from here on the destructor puts everything back

  // Without line input every key arrives as typed and the erase key reaches
  // us; processed input stays as it was, so Ctrl+C still interrupts.
  DWORD password = current & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT);
  if (!SetConsoleMode(input, password)) return systemError(GetLastError());
  return mode;
}

PasswordMode::PasswordMode(PasswordMode&& other) noexcept : active_(other.active_) {
  other.active_ = false;
}

PasswordMode::~PasswordMode() {
  if (!active_) return;
  // Restore before disarming: a Ctrl+C in between then restores once more,
  // which is harmless, instead of not at all.
  SetConsoleMode(saved_handle.load(), saved_mode.load());
  armed.store(false);
  RemoveTerminationHook(restoreOnTermination);
  in_use.store(false);
}

Result<SecretString> PasswordMode::ReadLine() {
  // The console gives UTF-16; the password is handed on as UTF-8, one byte
  // at a time.
  HANDLE input = saved_handle.load();
  std::string pending;
  std::size_t handed_out = 0;
  wchar_t high_surrogate = 0;
  return CollectPasswordLine([&]() -> Result<std::optional<char>> {
    while (handed_out == pending.size()) {
      pending.clear();
      handed_out = 0;
      wchar_t unit = 0;
      DWORD count = 0;
      if (!ReadConsoleW(input, &unit, 1, &count, nullptr)) return systemError(GetLastError());
      if (count == 0 || unit == kEndOfFile) return std::optional<char>();
      if (isHighSurrogate(unit)) {
        high_surrogate = unit;
        continue;
      }
      if (high_surrogate != 0 && !isLowSurrogate(unit)) appendUtf8(0xFFFD, pending);
      char32_t code_point = unit;
      if (isLowSurrogate(unit)) {
        code_point = high_surrogate != 0
                         ? 0x10000 + ((static_cast<char32_t>(high_surrogate) - 0xD800) << 10) +
                               (static_cast<char32_t>(unit) - 0xDC00)
                         : 0xFFFD;
      }
      high_surrogate = 0;
      appendUtf8(code_point, pending);
    }
    return std::optional<char>(pending[handed_out++]);
  });
}

}  // namespace regsecret::platform
