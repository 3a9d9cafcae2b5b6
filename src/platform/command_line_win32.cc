#include <fcntl.h>
#include <io.h>
#include <windows.h>
// shellapi.h needs the declarations of windows.h.
#include <shellapi.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <streambuf>
#include <string>

#include "base/text.h"
#include "platform/command_line.h"
#include "platform/owned_win32.h"
#include "platform/utf8_win32.h"

namespace regsecret::platform {
namespace {

// The buffer of std::cout or std::cerr when that stream is a console: the
// bytes are UTF-8 and go out with WriteConsoleW, independent of the console's
// code page, which the program leaves as it found it. Unbuffered apart from a
// character split between two writes. The spinner's thread and the main
// thread may both write, so every write holds the lock. Lives until exit.
class ConsoleBuffer : public std::streambuf {
 public:
  explicit ConsoleBuffer(HANDLE console) : console_(console) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    char byte = traits_type::to_char_type(c);
    xsputn(&byte, 1);
    return c;
  }

  std::streamsize xsputn(const char* data, std::streamsize size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.append(data, static_cast<std::size_t>(size));
    std::size_t whole = text::CompleteUtf8Prefix(pending_);
    std::wstring wide = WidenUtf8(std::string_view(pending_).substr(0, whole));
    pending_.erase(0, whole);
    const wchar_t* next = wide.data();
    std::size_t left = wide.size();
    while (left > 0) {
      DWORD chunk = left > 16384 ? 16384 : static_cast<DWORD>(left);
      DWORD written = 0;
      if (!WriteConsoleW(console_, next, chunk, &written, nullptr) || written == 0) break;
      next += written;
      left -= written;
    }
    return size;
  }

 private:
  HANDLE console_;
  std::mutex mutex_;
  std::string pending_;
};

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  int count = 0;
  std::unique_ptr<LPWSTR, LocalFreeDeleter> wide(CommandLineToArgvW(GetCommandLineW(), &count));
  if (wide == nullptr) {
    if (argc < 1) return {};
    return std::vector<std::string>(argv + 1, argv + argc);
  }
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(NarrowToUtf8(wide.get()[i]));
  return args;
}

void PrepareStandardStreams() {
  // Standard input stays in text mode: a console or a file written on
  // Windows ends its lines with "\r\n", and an answer must read as "y".
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  if (isConsole(GetStdHandle(STD_OUTPUT_HANDLE))) {
    std::cout.flush();
    std::cout.rdbuf(new ConsoleBuffer(GetStdHandle(STD_OUTPUT_HANDLE)));
  }
  if (isConsole(GetStdHandle(STD_ERROR_HANDLE))) {
    std::cerr.flush();
    std::cerr.rdbuf(new ConsoleBuffer(GetStdHandle(STD_ERROR_HANDLE)));
  }
}

}  // namespace regsecret::platform
