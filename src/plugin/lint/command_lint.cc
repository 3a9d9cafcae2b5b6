/*
 * Small helpers for the lint rules: an exact lookup in a word list and the first word of a use
 * text.
 */
#include "plugin/lint/command_lint.h"

#include <algorithm>

#include "base/text.h"

namespace regsecret::plugin::lint {

bool contains(const std::vector<std::string>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

std::string rawUse(std::string_view use) {
  std::vector<std::string> words = text::Fields(use);
  return words.empty() ? "" : words.front();
}

}  // namespace regsecret::plugin::lint
