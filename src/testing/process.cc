/*
 * Starts programs with posix_spawn and drives their standard streams through a poll loop. Start
 * wires up pipes or a pseudo-terminal and makes the parent's ends non-blocking. After that, pump
 * moves the bytes, and the waiting methods call it in rounds while they check for a text, the echo
 * mode or the child's end against a deadline. Write only queues, so input moves just while one of
 * those methods runs. RunProcess shows the usual order: start, queue input, answer the steps,
 * close input, finish.
 */
#include "testing/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace regsecret::testing {
namespace {

using Clock = std::chrono::steady_clock;

std::string errnoText(int error) { return std::strerror(error); }

// Adds to the flags already set, which is why each group is read first; a zero argument leaves its
// group untouched.
void setFlags(int fd, int fd_flags, int status_flags) {
  if (fd_flags) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | fd_flags);
  if (status_flags) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | status_flags);
}

// Later sources win: inherited variables, then `env`, then the removals, so a name in both `env`
// and `unset_env` ends up absent.
std::vector<std::string> childEnvironment(const ProcessOptions& options) {
  std::map<std::string, std::string> vars;
  if (options.inherit_env) {
    for (char** entry = environ; *entry != nullptr; ++entry) {
      std::string_view text(*entry);
      size_t eq = text.find('=');
      // Splits at the first '=', so "A=b=c" gives A the value "b=c"; an entry without '=' is
      // dropped.
      if (eq != std::string_view::npos) vars[std::string(text.substr(0, eq))] = text.substr(eq + 1);
    }
  }
  for (const auto& [name, value] : options.env) vars[name] = value;
  for (const std::string& name : options.unset_env) vars.erase(name);
  std::vector<std::string> out;
  out.reserve(vars.size());
  for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

// Builds the null-terminated array that the spawn calls take. The pointers lead into `strings`,
// which must stay alive and unchanged until the spawn has returned.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Owns the descriptors and spawn attributes made while starting a child, so
// every early return closes what was opened.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  std::vector<int> fds;

  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    for (int fd : fds) close(fd);
  }
  // Makes a close-on-exec pipe whose ends this setup closes later.
  bool Pipe(int ends[2]) {
    // Close-on-exec keeps the original ends out of the child, which gets only the dup2 copies. A
    // child holding the write end of its own input pipe would never see end of input.
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    fds.push_back(ends[0]);
    fds.push_back(ends[1]);
    return true;
  }
  // Hands an end over to the caller: the setup no longer closes it.
  int Keep(int fd) {
    fds.erase(std::remove(fds.begin(), fds.end(), fd), fds.end());
    return fd;
  }
};

}  // namespace

// Ends meant for the child stay in `setup` and close when this returns; if the parent kept them,
// reading would never reach end of output. Ends the parent uses move to `child` through Keep.
Result<std::unique_ptr<Subprocess>> Subprocess::Start(const ProcessOptions& options) {
  // A child that exits early must not kill the test with SIGPIPE when we write.
  static const bool sigpipe_ignored = [] { return signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
  (void)sigpipe_ignored;

  SpawnSetup setup;
  std::unique_ptr<Subprocess> child(new Subprocess());
  int in_pipe[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  const bool capture_err = options.stderr_path.empty();
  if (capture_err && !setup.Pipe(err_pipe)) return Error("pipe: " + errnoText(errno));

  std::string slave_name;
  if (options.terminal) {
    int master = -1, slave = -1;
    char name[256] = {};
    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(options.terminal_columns);
    if (openpty(&master, &slave, name, nullptr, &size) != 0)
      return Error("openpty: " + errnoText(errno));
    setup.fds.push_back(master);
    setup.fds.push_back(slave);
    setFlags(master, FD_CLOEXEC, 0);
    setFlags(slave, FD_CLOEXEC, 0);
    termios mode{};
    if (tcgetattr(slave, &mode) == 0) {
      // ONLCR would turn each "\n" the child prints into "\r\n" before it is read here.
      mode.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
      tcsetattr(slave, TCSANOW, &mode);
    }
    slave_name = name;
    // The child becomes a session leader and opens the terminal by name,
    // which makes it its controlling terminal.
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF);
    // Spawn attributes apply before file actions, so the new session exists by the time of this
    // open. Actions run in the order added, so descriptor 0 is there to be copied to 1.
    posix_spawn_file_actions_addopen(&setup.actions, 0, slave_name.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, 0, 1);
    child->out_fd_ = setup.Keep(master);
    child->terminal_ = true;
    // Input gets its own duplicate of the controlling side, so closing in_fd_ leaves out_fd_
    // readable and no descriptor is closed twice.
    child->in_fd_ = fcntl(child->out_fd_, F_DUPFD_CLOEXEC, 0);
  } else {
    if (!setup.Pipe(in_pipe) || !setup.Pipe(out_pipe)) return Error("pipe: " + errnoText(errno));
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_adddup2(&setup.actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&setup.actions, out_pipe[1], 1);
    child->in_fd_ = setup.Keep(in_pipe[1]);
    child->out_fd_ = setup.Keep(out_pipe[0]);
  }
  if (capture_err) {
    posix_spawn_file_actions_adddup2(&setup.actions, err_pipe[1], 2);
    child->err_fd_ = setup.Keep(err_pipe[0]);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, 2, options.stderr_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  // This action follows the one that opens `stderr_path`, so a relative path there is resolved
  // from the parent's directory, not from `cwd`.
  if (!options.cwd.empty()) {
    posix_spawn_file_actions_addchdir_np(&setup.actions, options.cwd.c_str());
  }
  // An ignored signal stays ignored across exec, so without this reset the child would inherit the
  // SIG_IGN set above.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);

  std::vector<std::string> argv_strings{options.executable};
  argv_strings.insert(argv_strings.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env_strings = childEnvironment(options);
  std::vector<char*> argv = pointers(argv_strings);
  std::vector<char*> envp = pointers(env_strings);

  const bool search_path = options.executable.find('/') == std::string::npos;
  pid_t pid = -1;
  int rc = search_path ? posix_spawnp(&pid, options.executable.c_str(), &setup.actions, &setup.attr,
                                      argv.data(), envp.data())
                       : posix_spawn(&pid, options.executable.c_str(), &setup.actions, &setup.attr,
                                     argv.data(), envp.data());
  // The spawn calls return the error number instead of setting errno. pid_ is still -1 here, so
  // the destructor has no process to kill.
  if (rc != 0) {
    child->closeFd(child->in_fd_);
    child->closeFd(child->out_fd_);
    child->closeFd(child->err_fd_);
    return Error("cannot start '" + options.executable + "': " + errnoText(rc));
  }
  child->pid_ = pid;
  // With non-blocking ends, a write larger than the free room in a pipe takes what fits and
  // returns, so pump can go on reading meanwhile.
  for (int fd : {child->in_fd_, child->out_fd_, child->err_fd_}) {
    if (fd >= 0) setFlags(fd, 0, O_NONBLOCK);
  }
  return child;
}

// The kill comes first because the blocking reap would otherwise last as long as the child does.
// Once reaped, the process id may be reused by the system, hence the `reaped_` check before
// signalling.
Subprocess::~Subprocess() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    reap(true);
  }
  closeFd(in_fd_);
  closeFd(out_fd_);
  closeFd(err_fd_);
}

// Setting -1 makes a second call harmless and is how the other methods see that a stream is
// closed.
void Subprocess::closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

void Subprocess::Write(std::string_view data) { pending_in_.append(data); }

// With bytes still queued, the closing is left to pump, which does it after writing the last of
// them.
void Subprocess::CloseStdin() {
  close_in_when_drained_ = true;
  if (pending_in_.empty()) closeFd(in_fd_);
}

void Subprocess::Signal(int signal) {
  if (pid_ > 0 && !reaped_) kill(pid_, signal);
}

// Collects the exit status once and remembers it, so later calls return true without waiting. With
// `block` false the answer is false while the child runs.
bool Subprocess::reap(bool block) {
  if (reaped_) return true;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) {
    reaped_ = true;
    status_ = status;
  }
  return reaped_;
}

// True also covers a round that timed out or was interrupted, so callers must test their own
// condition again. Input is polled only with bytes queued: an idle writable pipe is ready at once
// and would turn the wait into a busy loop.
bool Subprocess::pump(std::chrono::milliseconds wait) {
  pollfd fds[3];
  int count = 0;
  int out_index = -1, err_index = -1, in_index = -1;
  if (out_fd_ >= 0) {
    // The array is packed, so each stream remembers its slot and -1 means it is not polled. With
    // output closed and errors open, err_index is 0.
    out_index = count;
    fds[count++] = {out_fd_, POLLIN, 0};
  }
  if (err_fd_ >= 0) {
    err_index = count;
    fds[count++] = {err_fd_, POLLIN, 0};
  }
  if (in_fd_ >= 0 && !pending_in_.empty()) {
    in_index = count;
    fds[count++] = {in_fd_, POLLOUT, 0};
  }
  if (count == 0) return false;
  int ready = poll(fds, count, static_cast<int>(wait.count()));
  if (ready < 0) return errno == EINTR;
  char buffer[65536];
  auto drain = [&](int index, int& fd, std::string& sink) {
    // Hang-up events lead to a read too, so bytes left after the writer closed are collected, up
    // to 65536 a round, before a read of 0 closes the stream.
    if (index < 0 || fds[index].revents == 0) return;
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      sink.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      closeFd(fd);  // end of output; a terminal reports EIO once the child is gone
    }
  };
  drain(out_index, out_fd_, out_);
  drain(err_index, err_fd_, err_);
  if (in_index >= 0 && fds[in_index].revents != 0) {
    ssize_t n = write(in_fd_, pending_in_.data(), pending_in_.size());
    if (n > 0) {
      // A partial write leaves the rest at the front of the queue for the next round.
      pending_in_.erase(0, static_cast<size_t>(n));
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      pending_in_.clear();  // the child stopped reading
      closeFd(in_fd_);
    }
    if (pending_in_.empty() && close_in_when_drained_) closeFd(in_fd_);
  }
  return true;
}

// Returns the offset just past the match, fit to be the next `from`: "name? " found at 0 gives 6.
// The search comes before the checks for closed output and timeout, so a text in the last bytes
// read still counts.
Result<size_t> Subprocess::WaitForOutput(std::string_view text, size_t from,
                                         std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    size_t at = out_.find(text, std::min(from, out_.size()));
    if (at != std::string::npos) return at + text.size();
    if (out_fd_ < 0) {
      return Error("the program ended its output before printing '" + std::string(text) +
                   "'; output so far: " + out_ + (err_.empty() ? "" : "; errors: " + err_));
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      return Error("timed out waiting for '" + std::string(text) + "'; output so far: " + out_ +
                   (err_.empty() ? "" : "; errors: " + err_));
    }
    pump(std::min(left, std::chrono::milliseconds(200)));
  }
}

// The mode is tested before the deadline, so an echo that is already off succeeds even with no
// time left.
Result<void> Subprocess::WaitForEchoOff(std::chrono::milliseconds timeout) {
  if (!terminal_) return Error("the program was not started on a terminal");
  const auto deadline = Clock::now() + timeout;
  while (true) {
    // On the controlling side this reads the mode the program side set.
    struct termios mode {};
    if (out_fd_ < 0 || tcgetattr(out_fd_, &mode) != 0) {
      return Error("the program's terminal is gone; output so far: " + out_);
    }
    if ((mode.c_lflag & ECHO) == 0) return {};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return Error("timed out waiting for the terminal's echo to go off");
    // Output keeps flowing meanwhile; the mode change itself signals nothing.
    pump(std::min(left, std::chrono::milliseconds(5)));
  }
}

// Checks for the end and pumps in turn, because a child blocked on a full pipe cannot end until
// its output is read.
ProcessResult Subprocess::Finish(std::chrono::milliseconds timeout) {
  ProcessResult result;
  const auto deadline = Clock::now() + timeout;
  while (!reap(false)) {
    if (Clock::now() >= deadline) {
      result.timed_out = true;
      kill(pid_, SIGKILL);
      reap(true);
      break;
    }
    // Short rounds: a grandchild may keep the output open after the child
    // ended, and a child may close its output long before it ends.
    if (!pump(std::chrono::milliseconds(50))) poll(nullptr, 0, 20);
  }
  // Read what is left; stop when a round brings nothing new.
  while (out_fd_ >= 0 || err_fd_ >= 0) {
    // Growth of the two buffers is the sign of progress. A grandchild that holds a stream open but
    // stays silent costs one 20 ms round instead of an endless wait.
    size_t before = out_.size() + err_.size();
    bool open = pump(std::chrono::milliseconds(20));
    if (!open || out_.size() + err_.size() == before) break;
  }
  closeFd(in_fd_);
  closeFd(out_fd_);
  closeFd(err_fd_);
  // A child ended by SIGKILL, number 9, gets signal 9 and exit_code 137.
  if (WIFEXITED(status_)) {
    result.exit_code = WEXITSTATUS(status_);
  } else if (WIFSIGNALED(status_)) {
    result.signal = WTERMSIG(status_);
    result.exit_code = 128 + result.signal;
  }
  result.out = out_;
  result.err = err_;
  return result;
}

Result<ProcessResult> RunProcess(const ProcessOptions& options) {
  Result<std::unique_ptr<Subprocess>> started = Subprocess::Start(options);
  if (!started.ok()) return started.error();
  Subprocess& child = **started;
  // One deadline covers the steps and the finish together. `left` stops at 0, and Finish with 0
  // still checks once for a child that has ended before killing it.
  const auto deadline = Clock::now() + options.timeout;
  auto left = [&] {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
  };
  child.Write(options.stdin_data);
  size_t from = 0;
  for (const InputStep& step : options.steps) {
    if (!step.wait_for.empty()) {
      Result<size_t> seen = child.WaitForOutput(step.wait_for, from, left());
      if (!seen.ok()) return seen.error().Wrap("'" + options.executable + "'");
      // The next search starts after this match, so two steps with the same prompt need it printed
      // twice.
      from = *seen;
    }
    if (step.echo_off) {
      if (Result<void> off = child.WaitForEchoOff(left()); !off.ok()) {
        return off.error().Wrap("'" + options.executable + "'");
      }
    }
    child.Write(step.send);
  }
  // Without this, a child that reads to the end of its input would wait until the timeout.
  if (!options.terminal) child.CloseStdin();
  return child.Finish(left());
}

}  // namespace regsecret::testing
