/*
 * Turns a symbol, a colour code and a format into one console message. The plain methods build a
 * format with one placeholder per argument and call their formatted counterparts, which all meet
 * in write(). There the whole text is put together first and then sent to the stream and flushed.
 */
#include "secret/pkg/commands/console_messages.h"

#include <cstdlib>

namespace regsecret::commands {
namespace {

constexpr std::string_view kInfoSymbol = "ℹ", kWarningSymbol = "!", kFatalSymbol = "✖";
constexpr std::string_view kCyan = "36", kBrightYellow = "93", kRed = "31";

// Two arguments give "%s %s ", hence the space at the end of plain messages.
std::string plainFormat(size_t count) {
  std::string format;
  for (size_t i = 0; i < count; ++i) format += "%s ";
  return format;
}

}  // namespace

std::string formatMessage(std::string_view format, const std::vector<std::string>& args) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    // A per-cent sign at the very end, or before another letter as in "%d", is copied as it
    // stands.
    if (format[i] == '%' && i + 1 < format.size()) {
      if (format[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (format[i + 1] == 's') {
        // Too few arguments leave a visible mark instead of reading past the end; surplus ones are
        // dropped.
        out += next < args.size() ? args[next++] : "%!s(MISSING)";
        ++i;
        continue;
      }
    }
    out += format[i];
  }
  return out;
}

// `color` is kept by reference, so it must outlive this object.
ConsoleMessages::ConsoleMessages(std::ostream& out, const regsecret::component::ColorSwitch& color,
                                 ExitFunc exit)
    : out_(out), color_(color), exit_(exit ? std::move(exit) : [](int code) { std::exit(code); }) {}

ConsoleMessages::ConsoleMessages(std::ostream& out)
    : ConsoleMessages(out, regsecret::component::ProcessColorSwitch()) {}

void ConsoleMessages::write(std::string_view symbol, std::string_view color,
                            std::string_view format, const std::vector<std::string>& args) {
  std::string line;
  if (color_.Enabled()) {
    line = "\x1b[" + std::string(color) + "m" + std::string(symbol) + "\x1b[0m";
  } else {
    line = std::string(symbol);
  }
  line += "  " + formatMessage(format, args);
  // Looks at the format, not the arguments: a line break inside an argument does not stop this one
  // from being added.
  if (format.find('\n') == std::string_view::npos) line += '\n';
  out_ << line << std::flush;
}

void ConsoleMessages::Infof(std::string_view format, const std::vector<std::string>& args) {
  write(kInfoSymbol, kCyan, format, args);
}
void ConsoleMessages::Warningf(std::string_view format, const std::vector<std::string>& args) {
  write(kWarningSymbol, kBrightYellow, format, args);
}
void ConsoleMessages::Fatalf(std::string_view format, const std::vector<std::string>& args) {
  write(kFatalSymbol, kRed, format, args);
  // Control comes back to the caller if a supplied exit function returns.
  exit_(1);
}
void ConsoleMessages::Info(const std::vector<std::string>& args) {
  Infof(plainFormat(args.size()), args);
}
void ConsoleMessages::Warning(const std::vector<std::string>& args) {
  Warningf(plainFormat(args.size()), args);
}
void ConsoleMessages::Fatal(const std::vector<std::string>& args) {
  Fatalf(plainFormat(args.size()), args);
}

}  // namespace regsecret::commands
