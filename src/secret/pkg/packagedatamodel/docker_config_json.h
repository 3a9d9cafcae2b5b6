#ifndef REGSECRET_SECRET_PKG_PACKAGEDATAMODEL_DOCKER_CONFIG_JSON_H_
#define REGSECRET_SECRET_PKG_PACKAGEDATAMODEL_DOCKER_CONFIG_JSON_H_

#include <map>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/secret_string.h"

namespace regsecret::packagedatamodel {

// The credentials of one registry server.
struct DockerConfigEntry {
  std::string Username;   // `username`, left out when empty
  SecretString Password;  // `password`, left out when empty; sensitive

  bool operator==(const DockerConfigEntry&) const = default;
};

// The payload stored under ".dockerconfigjson" of a registry secret: one
// entry per registry server, keyed by the server exactly as the user gave
// it. The whole map is sensitive.
struct DockerConfigJSON {
  std::map<std::string, DockerConfigEntry> Auths;  // `auths`

  bool operator==(const DockerConfigJSON&) const = default;
};

// Compact JSON with the members in the order auths, server, username,
// password, and no other member. Fails on text that is not valid UTF-8.
Result<SecretString> MarshalDockerConfigJSON(const DockerConfigJSON& config);

// Reads a payload, ignoring members it does not know. Fails on text that is
// not JSON (empty text included) and on members of the wrong type; the
// error never quotes the payload.
Result<DockerConfigJSON> UnmarshalDockerConfigJSON(std::string_view payload);

}  // namespace regsecret::packagedatamodel

#endif  // REGSECRET_SECRET_PKG_PACKAGEDATAMODEL_DOCKER_CONFIG_JSON_H_
