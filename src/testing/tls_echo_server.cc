/*
 * Ties the outside resources of TLS tests, a folder of certificates and a Python server process,
 * to the lifetime of C++ objects. Make and Start each create their object as soon as the resource
 * exists, so later failures are cleaned up by the destructor. The server's port comes back through
 * a pipe on its standard output.
 */
#include "testing/tls_echo_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

extern char** environ;

namespace regsecret::testing {

Result<std::unique_ptr<TestCertificates>> TestCertificates::Make() {
  // mkdtemp replaces the X characters in place, so afterwards this string holds the real folder
  // name.
  std::string pattern =
      (std::filesystem::temp_directory_path() / "regsecret-certs-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return Error("cannot make a temporary folder");
  // Owning the folder before the script runs means a failed script still gets it removed.
  std::unique_ptr<TestCertificates> certs(new TestCertificates(pattern));
  std::string command =
      "bash '" REGSECRET_SOURCE_DIR "/src/testing/make_test_certs.sh' '" + pattern + "'";
  if (std::system(command.c_str()) != 0) return Error("make_test_certs.sh failed");
  return certs;
}

TestCertificates::~TestCertificates() {
  // With an error code, a failed removal is ignored instead of throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string TestCertificates::Read(const std::string& file) const {
  // A file that cannot be opened reads as an empty string, not as an error.
  std::ifstream in(Path(file), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

Result<std::unique_ptr<TlsEchoServer>> TlsEchoServer::Start(const std::string& cert,
                                                            const std::string& key,
                                                            const std::string& client_ca) {
  int fds[2];
  // Close-on-exec keeps the pipe's own descriptors out of the server; the copy made on standard
  // output does not carry the flag and survives.
  if (pipe2(fds, O_CLOEXEC) != 0) return Error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::vector<std::string> args = {REGSECRET_TEST_PYTHON,
                                   REGSECRET_SOURCE_DIR "/src/testing/tls_echo_server.py",
                                   "--cert",
                                   cert,
                                   "--key",
                                   key};
  if (!client_ca.empty()) {
    args.push_back("--client-ca");
    args.push_back(client_ca);
  }
  // These pointers lead into the strings of args, which must stay unchanged until the spawn.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Without this close, the read loop would never see end of file if the server died before its
  // newline.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return Error("cannot start the echo server");
  }
  std::unique_ptr<TlsEchoServer> server(new TlsEchoServer(pid, 0));
  // The readiness line carries the port.
  std::string line;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
  close(fds[0]);
  if (line.rfind("READY ", 0) != 0) return Error("the echo server did not start: '" + line + "'");
  // Skips the six characters of "READY ", so "READY 45123" gives 45123.
  server->port_ = std::atoi(line.c_str() + 6);
  return server;
}

TlsEchoServer::~TlsEchoServer() {
  // Waiting after the signal reaps the child, so no zombie is left.
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
}

}  // namespace regsecret::testing
