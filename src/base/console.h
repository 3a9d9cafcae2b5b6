#ifndef REGSECRET_BASE_CONSOLE_H_
#define REGSECRET_BASE_CONSOLE_H_

#include <istream>
#include <ostream>

namespace regsecret {

// The three standard streams, made once by main and passed down. No other
// code names std::cout, std::cerr or std::cin, so tests can capture output.
//
// The terminal facts are read at the edge too: whether standard output (and
// input) is an interactive console. Tests set them to pretend a terminal.
struct Console {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  bool stdout_is_terminal = false;
  bool stdin_is_terminal = false;
};

}  // namespace regsecret

#endif  // REGSECRET_BASE_CONSOLE_H_
