#ifndef REGSECRET_SECRET_PKG_COMMANDS_CONSOLE_MESSAGES_H_
#define REGSECRET_SECRET_PKG_COMMANDS_CONSOLE_MESSAGES_H_

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "component/color_switch.h"

namespace regsecret::commands {

// The registry commands' info, warning and fatal lines on standard output:
// a symbol ("ℹ" cyan, "!" bright yellow, "✖" red), two spaces and the text.
// A line end is added only when the format holds none. The symbol is
// coloured while the shared colour switch is on.
class ConsoleMessages {
 public:
  using ExitFunc = std::function<void(int)>;
  ConsoleMessages(std::ostream& out, const regsecret::component::ColorSwitch& color,
                  ExitFunc exit = nullptr);
  // On the process's colour switch.
  explicit ConsoleMessages(std::ostream& out);

  // Formatted: each "%s" takes the next argument ("%%" is a per-cent sign).
  void Infof(std::string_view format, const std::vector<std::string>& args = {});
  void Warningf(std::string_view format, const std::vector<std::string>& args = {});
  // Ends the process with status 1 after writing.
  void Fatalf(std::string_view format, const std::vector<std::string>& args = {});
  // Plain: every argument followed by one space.
  void Info(const std::vector<std::string>& args);
  void Warning(const std::vector<std::string>& args);
  void Fatal(const std::vector<std::string>& args);

 private:
  void write(std::string_view symbol, std::string_view color, std::string_view format,
             const std::vector<std::string>& args);

  std::ostream& out_;
  const regsecret::component::ColorSwitch& color_;
  ExitFunc exit_;
};

// Substitutes "%s" placeholders in order.
std::string formatMessage(std::string_view format, const std::vector<std::string>& args);

}  // namespace regsecret::commands

#endif  // REGSECRET_SECRET_PKG_COMMANDS_CONSOLE_MESSAGES_H_
