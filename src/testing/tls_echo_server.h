#ifndef REGSECRET_TESTING_TLS_ECHO_SERVER_H_
#define REGSECRET_TESTING_TLS_ECHO_SERVER_H_

#include <sys/types.h>

#include <memory>
#include <string>

#include "base/result.h"

namespace regsecret::testing {

// Test certificates made with the openssl tool in a fresh temporary folder
// (see make_test_certs.sh for the files). The folder is removed on destruction.
class TestCertificates {
 public:
  static Result<std::unique_ptr<TestCertificates>> Make();
  ~TestCertificates();
  std::string Path(const std::string& file) const { return dir_ + "/" + file; }
  // The content of one of the files.
  std::string Read(const std::string& file) const;

 private:
  explicit TestCertificates(std::string dir) : dir_(std::move(dir)) {}
  std::string dir_;
};

// The HTTPS echo server of tls_echo_server.py on 127.0.0.1, running while
// this object lives; stopped by its process id.
class TlsEchoServer {
 public:
  // Starts the server and waits for its readiness line. With a client CA,
  // client certificates are asked for (optional) and checked against it.
  static Result<std::unique_ptr<TlsEchoServer>> Start(const std::string& cert,
                                                      const std::string& key,
                                                      const std::string& client_ca = "");
  ~TlsEchoServer();
  int port() const { return port_; }

 private:
  TlsEchoServer(pid_t pid, int port) : pid_(pid), port_(port) {}
  pid_t pid_;
  int port_;
};

}  // namespace regsecret::testing

#endif  // REGSECRET_TESTING_TLS_ECHO_SERVER_H_
