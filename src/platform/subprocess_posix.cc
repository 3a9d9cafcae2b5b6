/*
 * Runs a child with posix_spawnp and reads its standard output through a pipe until it ends or
 * passes the size limit. The argument and environment strings are built first and must outlive the
 * spawn, since the child's tables only point at them. The parent then closes its write end, drains
 * the pipe and reaps the child, in that order. Fd and FileActions release their resources on every
 * early return.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <set>
#include <string_view>

#include "platform/subprocess.h"

extern char** environ;

namespace regsecret::platform {
namespace {

// Closes a descriptor once, whatever path leaves the scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }
  int get() const { return fd_; }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

class FileActions {
 public:
  FileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  ~FileActions() {
    if (ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
  bool ok_ = false;
};

std::string errnoText(int code) {
  std::string text = std::strerror(code);
  // Lowers the first letter so the text reads on after a colon: "No such file or directory"
  // becomes "no such file or directory".
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

// The inherited environment with the overrides applied, as "NAME=value" strings.
std::vector<std::string> childEnvironment(
    const std::vector<std::pair<std::string, std::string>>& env) {
  std::set<std::string_view> overridden;
  for (const auto& [name, value] : env) overridden.insert(name);
  std::vector<std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    // An entry without '=' is taken whole as its name, because substr() accepts npos as a length.
    std::string_view name = text.substr(0, text.find('='));
    if (overridden.count(name) == 0) out.emplace_back(text);
  }
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

// Builds the null-terminated array that exec-style calls expect. The pointers refer to the
// caller's strings, which must be neither changed nor destroyed while the array is in use.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

Result<SubprocessResult> RunCapturingOutput(const SubprocessOptions& options) {
  if (options.argv.empty() || options.argv[0].empty()) return Error("no program to run");
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 makes on its standard
  // output does not carry the flag.
  if (pipe2(fds, O_CLOEXEC) != 0) return Error("pipe: " + errnoText(errno));
  Fd read_end(fds[0]);
  Fd write_end(fds[1]);

  FileActions actions;
  if (!actions.ok()) return Error("posix_spawn_file_actions_init failed");
  posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), STDOUT_FILENO);
  if (!options.connect_stdin) {
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }

  std::vector<std::string> args = options.argv;
  std::vector<char*> argv = pointers(args);
  std::vector<std::string> env = childEnvironment(options.env);
  std::vector<char*> envp = pointers(env);

  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0].c_str(), actions.get(), nullptr, argv.data(), envp.data());
  // The spawn call returns its error code instead of setting errno. These three are reported as a
  // result, not an Error, so callers can tell an absent program from a failed start.
  if (rc == ENOENT || rc == EACCES || rc == ENOTDIR) {
    SubprocessResult missing;
    missing.program_not_found = true;
    return missing;
  }
  if (rc != 0) return Error("fork/exec " + options.argv[0] + ": " + errnoText(rc));
  // While the parent holds a write end the pipe never reports end of file, and the loop below
  // would wait forever.
  write_end.Close();

  std::string output;
  bool too_long = false;
  char buffer[16384];
  while (true) {
    ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
    if (n > 0) {
      // The output never exceeds the limit, so the subtraction cannot wrap. With a limit of 20000
      // and 16384 bytes held, a read of 5000 is more than the 3616 left: the child is killed and
      // that piece is dropped.
      if (options.max_output_bytes > 0 &&
          static_cast<size_t>(n) > options.max_output_bytes - output.size()) {
        too_long = true;
        ::kill(pid, SIGKILL);
        break;
      }
      output.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  read_end.Close();

  int status = 0;
  // Reaps the child even after a kill, so no zombie remains; an interrupted wait is simply
  // repeated.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Error("wait: " + errnoText(errno));
  }
  SubprocessResult result;
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.output = SecretString(std::move(output));
  result.output_too_long = too_long;
  return result;
}

}  // namespace regsecret::platform
