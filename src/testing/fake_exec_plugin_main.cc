// A credential plugin for the exec credential tests, the same on every
// platform (no shell needed). It works in the folder it was copied into:
// it writes the KUBERNETES_EXEC_INFO it was given to "input", appends its
// first argument and PLUGIN_COLOUR to "runs", then prints the content of
// "answer" and exits with the number in "code" (0 when there is none). With
// a file "endless" beside it, it prints "secret-token" lines without end.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string folderOf(const std::string& program) {
  const size_t slash = program.find_last_of("/\\");
  return slash == std::string::npos ? std::string(".") : program.substr(0, slash);
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = folderOf(argc > 0 ? argv[0] : "");
  if (std::ifstream(dir + "/endless").good()) {
    for (;;) {
      if (std::fputs("secret-token\n", stdout) < 0) return 1;
    }
  }
  const char* info = std::getenv("KUBERNETES_EXEC_INFO");
  std::ofstream(dir + "/input", std::ios::binary) << (info != nullptr ? info : "");
  const char* colour = std::getenv("PLUGIN_COLOUR");
  std::ofstream(dir + "/runs", std::ios::binary | std::ios::app)
      << (argc > 1 ? argv[1] : "") << " " << (colour != nullptr ? colour : "") << "|";
  const std::string answer = slurp(dir + "/answer");
  std::fwrite(answer.data(), 1, answer.size(), stdout);
  std::fflush(stdout);
  const std::string code = slurp(dir + "/code");
  return code.empty() ? 0 : std::atoi(code.c_str());
}
