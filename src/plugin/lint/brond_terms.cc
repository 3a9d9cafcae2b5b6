/*
 * Reads a YAML word list into four lists of words and reports malformed input as an error value.
 * The compiled-in list is parsed on first use and kept, and loadPluginWords hands out a copy of
 * the result after writing a parse error to the command's error stream.
 */
#include "plugin/lint/brond_terms.h"

#include <yaml-cpp/yaml.h>

#include "cli_wordlist.h"

namespace regsecret::plugin::lint {
namespace {

// A missing or empty key is an empty list; anything but a list of plain
// words is an error naming the key.
Result<std::vector<std::string>> wordsAt(const YAML::Node& document, const std::string& key) {
  std::vector<std::string> words;
  YAML::Node list = document[key];
  if (!list || list.IsNull()) return words;
  if (!list.IsSequence()) return Error("cannot read '" + key + "': expected a list of words");
  for (const YAML::Node& item : list) {
    if (!item.IsScalar()) return Error("cannot read '" + key + "': expected a list of words");
    // The scalar's text is taken as written, so a word such as yes is not turned into a boolean.
    words.push_back(item.Scalar());
  }
  return words;
}

Result<brondTerms> readTerms(const YAML::Node& document) {
  brondTerms terms;
  // Empty input is valid and gives four empty lists.
  if (!document || document.IsNull()) return terms;
  if (!document.IsMap()) return Error("cannot read the word list: expected a mapping");
  // Ties each key to the field it fills. Keys not named here are ignored, and the first unreadable
  // list ends the parse with its error.
  const std::pair<const char*, std::vector<std::string>*> lists[] = {
      {"nouns", &terms.Nouns},
      {"verbs", &terms.Verbs},
      {"global-flags", &terms.GlobalFlags},
      {"command-flags", &terms.CmdFlags},
  };
  for (const auto& [key, target] : lists) {
    Result<std::vector<std::string>> words = wordsAt(document, key);
    if (!words.ok()) return words.error();
    *target = std::move(*words);
  }
  return terms;
}

}  // namespace

Result<brondTerms> parsePluginWords(std::string_view yaml) {
  // yaml-cpp reports syntax errors by throwing; they are turned into an error result here so that
  // callers need no handler.
  try {
    return readTerms(YAML::Load(std::string(yaml)));
  } catch (const YAML::Exception& e) {
    return Error(e.what());
  }
}

const Result<brondTerms>& embeddedPluginWords() {
  // The object is never deleted, so the returned reference stays valid until the process ends,
  // even during static destruction.
  static const Result<brondTerms>* words =
      new Result<brondTerms>(parsePluginWords(kCliWordListYAML));
  return *words;
}

Result<brondTerms> loadPluginWords(cli::Command& cmd) {
  return loadPluginWords(cmd, embeddedPluginWords());
}

Result<brondTerms> loadPluginWords(cli::Command& cmd, const Result<brondTerms>& parsed) {
  if (!parsed.ok()) cmd.io().err << "Unmarshal: " << parsed.error().message();
  return parsed;
}

}  // namespace regsecret::plugin::lint
