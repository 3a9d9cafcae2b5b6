#ifndef REGSECRET_SECRET_PKG_COMMANDS_REGISTRY_CELLS_H_
#define REGSECRET_SECRET_PKG_COMMANDS_REGISTRY_CELLS_H_

#include <chrono>
#include <string>
#include <vector>

#include "base/result.h"
#include "exportapi/v1alpha1/secret_export.h"
#include "kube/corev1/secret.h"

namespace regsecret::commands {

// Exact, case-sensitive membership.
bool findInList(const std::vector<std::string>& list, const std::string& text);

// Whether an export shares its secret with every namespace: "*" in
// toNamespaces, or toNamespace exactly "*".
bool exportsToAllNamespaces(const exportapi::v1alpha1::SecretExport& secret_export);

// The REGISTRY cell: the registry host of the secret's payload, followed by
// ", +N" when it holds N more. Fails when the payload is missing or not JSON.
Result<std::string> getRegistryValue(const kube::corev1::Secret& secret);

// The AGE cell for the time elapsed since creation: "59s", "2m30s", "3h5m",
// "3d4h", "2y70d", ... "0s" up to one second in the future, "<invalid>"
// beyond.
std::string ageText(std::chrono::nanoseconds elapsed);

// The AGE cell for a creation time stamp as the API server writes it;
// "<unknown>" when there is none or it cannot be read.
std::string ageSince(const std::string& creation_timestamp,
                     std::chrono::system_clock::time_point now);

}  // namespace regsecret::commands

#endif  // REGSECRET_SECRET_PKG_COMMANDS_REGISTRY_CELLS_H_
