// The JSON and YAML output of the writer. Properties: what EncodeJSON and
// EncodeYAML write parses back (nlohmann-json, yaml-cpp) to the same objects:
// one per row, each member under its converted key with the cell's value
// (texts with invalid UTF-8 as U+FFFD); JSON refuses exactly the rows with a
// non-finite number; a YAML text left plain is never one that a YAML 1.1 or
// 1.2 reader would take for null, a boolean, a number or a time stamp.

#include <fuzzer/FuzzedDataProvider.h>
#include <yaml-cpp/yaml.h>

#include <cmath>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "base/text.h"
#include "component/json_encode.h"
#include "component/output.h"
#include "component/output_objects.h"
#include "component/yaml_encode.h"
#include "fuzz/fuzz_support.h"

using namespace regsecret;
using component::Cell;
using component::Row;

namespace {

// The expected form of a text after output. DecodeRune moves pos forward itself, which is why the
// loop has no step of its own.
std::string valid(std::string_view text) {
  std::string out;
  for (size_t pos = 0; pos < text.size();) text::AppendRune(out, text::DecodeRune(text, pos));
  return out;
}

// yaml-cpp reads the escape "\N" (U+0085, next line) as the lone byte 0x85
// instead of its UTF-8 form; other readers (libyaml, PyYAML, Go's) read it
// right. What yaml-cpp gives back for a text, then.
std::string asYamlCppReadsIt(std::string text) {
  // Expects text that has already been through valid(), since the lone byte it leaves is not
  // UTF-8. Swapping the two steps would turn that byte into U+FFFD.
  for (size_t pos = 0; (pos = text.find("\xC2\x85", pos)) != std::string::npos;)
    text.replace(pos, 2, "\x85");
  return text;
}

// Lists are drawn only at depths 0 to 2, so nesting ends at three levels and one cell holds at
// most 3 * 3 * 3 = 27 innermost values. Once the input runs out the provider returns the lowest
// choice, null, so short inputs end quickly.
Cell makeCell(FuzzedDataProvider& in, int depth) {
  switch (in.ConsumeIntegralInRange<int>(0, depth < 3 ? 5 : 4)) {
    case 0:
      return Cell(nullptr);
    case 1:
      return Cell(in.ConsumeBool());
    case 2:
      return Cell(in.ConsumeIntegral<int64_t>());
    case 3: {
      double d = 0;
      // Drawing raw bits reaches every double, including NaN, the infinities, subnormals and
      // negative zero. memcpy is the defined way to reinterpret them.
      const uint64_t bits = in.ConsumeIntegral<uint64_t>();
      std::memcpy(&d, &bits, sizeof d);
      return Cell(d);
    }
    case 4:
      return Cell(in.ConsumeRandomLengthString(64));
    default: {
      Cell::List list;
      const int n = in.ConsumeIntegralInRange<int>(0, 3);
      for (int i = 0; i < n; ++i) list.push_back(makeCell(in, depth + 1));
      return Cell(std::move(list));
    }
  }
}

// Searches nested lists too, because one NaN deep inside a cell is enough for JSON to refuse the
// whole output.
bool hasNonFinite(const Cell& cell) {
  if (const double* d = std::get_if<double>(&cell.value())) return !std::isfinite(*d);
  if (const Cell::List* list = std::get_if<Cell::List>(&cell.value())) {
    for (const Cell& c : *list) {
      if (hasNonFinite(c)) return true;
    }
  }
  return false;
}

// Compares one parsed value with its cell and recurses into lists, extending `where` to a path
// such as "name[2]" for the failure message. It runs only when no expected cell is non-finite, so
// == on doubles is enough; that comparison treats 0.0 and -0.0 as equal.
void checkJson(const nlohmann::json& got, const Cell& want, const std::string& where) {
  const Cell::Value& v = want.value();
  if (std::holds_alternative<std::nullptr_t>(v)) {
    fuzz::Check(got.is_null(), "JSON null reads back", where);
  } else if (const bool* b = std::get_if<bool>(&v)) {
    fuzz::Check(got.is_boolean() && got.get<bool>() == *b, "JSON boolean reads back", where);
  } else if (const int64_t* i = std::get_if<int64_t>(&v)) {
    fuzz::Check(got.is_number_integer() && got.get<int64_t>() == *i, "JSON integer reads back",
                where + ": " + got.dump());
  } else if (const double* d = std::get_if<double>(&v)) {
    // is_number also accepts an integer, so a double written without a fraction, 3 for 3.0, still
    // passes.
    fuzz::Check(got.is_number() && got.get<double>() == *d, "JSON number reads back",
                where + ": " + got.dump());
  } else if (const std::string* s = std::get_if<std::string>(&v)) {
    fuzz::Check(got.is_string() && got.get<std::string>() == valid(*s), "JSON text reads back",
                where);
  } else {
    const Cell::List& list = std::get<Cell::List>(v);
    fuzz::Check(got.is_array() && got.size() == list.size(), "JSON list reads back", where);
    for (size_t i = 0; i < list.size(); ++i)
      checkJson(got[i], list[i], where + "[" + std::to_string(i) + "]");
  }
}

// Plain scalars that YAML 1.1 or 1.2 readers resolve to another type.
bool resolvesToOtherType(const std::string& s) {
  // Compiled on the first call and kept until the process ends. regex_match must cover the whole
  // text, so the alternatives need no anchors: "no" matches, "nothing" does not.
  static const std::regex* other = new std::regex(
      // YAML 1.1 (as its common readers resolve it)
      "~|null|Null|NULL|"
      "y|Y|yes|Yes|YES|n|N|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF|"
      "[-+]?0b[0-1_]+|[-+]?0[0-7_]+|[-+]?(0|[1-9][0-9_]*)|[-+]?0x[0-9a-fA-F_]+|"
      "[-+]?[1-9][0-9_]*(:[0-5]?[0-9])+|"
      "[-+]?[0-9][0-9_]*(\\.[0-9_]*)?([eE][-+]?[0-9]+)?|\\.[0-9][0-9_]*([eE][-+][0-9]+)?|"
      "[-+]?[0-9][0-9_]*(:[0-5]?[0-9])+\\.[0-9_]*|[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN)|"
      "[0-9]{4}-[0-9]{2}-[0-9]{2}|"
      "[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}([Tt]|[ \\t]+)[0-9]{1,2}:[0-9]{2}:[0-9]{2}(\\.[0-9]*)?"
      "([ \\t]*(Z|[-+][0-9]{1,2}(:[0-9]{2})?))?|<<|"
      // YAML 1.2 core schema
      "[-+]?[0-9]+|0o[0-7]+|[-+]?(\\.[0-9]+|[0-9]+(\\.[0-9]*)?)([eE][-+]?[0-9]+)?");
  // std::regex can recurse with the length of the text, so texts of 100 bytes or more are answered
  // false without matching. The empty text does not match either; written bare it would load as
  // null and fail the scalar check in checkYaml.
  return s.size() < 100 && std::regex_match(s, *other);
}

// yaml-cpp keeps a scalar as text without a type, so this compares spelling and quoting where
// checkJson compares typed values.
void checkYaml(const YAML::Node& got, const Cell& want, const std::string& where) {
  const Cell::Value& v = want.value();
  if (const Cell::List* list = std::get_if<Cell::List>(&v)) {
    fuzz::Check(got.IsSequence() && got.size() == list->size(), "YAML list reads back", where);
    for (size_t i = 0; i < list->size(); ++i)
      checkYaml(got[i], (*list)[i], where + "[" + std::to_string(i) + "]");
    return;
  }
  if (std::holds_alternative<std::nullptr_t>(v)) {
    fuzz::Check(got.IsNull(), "YAML null reads back", where);
    return;
  }
  fuzz::Check(got.IsScalar(), "YAML scalar reads back", where);
  const std::string& scalar = got.Scalar();
  // yaml-cpp tags an unquoted scalar "?" and a quoted one "!". Requiring "?" for booleans and
  // numbers catches a quoted "true", which readers would take for a string.
  const bool plain = got.Tag() == "?";
  if (const bool* b = std::get_if<bool>(&v)) {
    fuzz::Check(plain && scalar == (*b ? "true" : "false"), "YAML boolean reads back", where);
  } else if (const int64_t* i = std::get_if<int64_t>(&v)) {
    fuzz::Check(plain && scalar == std::to_string(*i), "YAML integer reads back", where);
  } else if (const double* d = std::get_if<double>(&v)) {
    fuzz::Check(plain, "YAML number is plain", where);
    // NaN never equals itself, so it is checked by its spelling, before the numeric comparison
    // below.
    if (std::isnan(*d)) {
      fuzz::Check(scalar == ".nan", "YAML NaN reads back", where + ": " + scalar);
    } else if (std::isinf(*d)) {
      fuzz::Check(scalar == (*d > 0 ? ".inf" : "-.inf"), "YAML infinity reads back", where);
    } else {
      // Exact equality demands enough digits: 0.30000000000000004 shortened to 0.3 would fail.
      fuzz::Check(std::strtod(scalar.c_str(), nullptr) == *d, "YAML number reads back",
                  where + ": " + scalar);
    }
  } else {
    const std::string& s = std::get<std::string>(v);
    fuzz::Check(scalar == asYamlCppReadsIt(valid(s)), "YAML text reads back",
                where + ": " + scalar);
    // Quoted text is a string to any reader, so only plain text needs the check.
    if (plain) {
      fuzz::Check(!resolvesToOtherType(scalar), "a plain YAML text reads as a string", scalar);
    }
  }
}

}  // namespace

// Draws keys and rows, works out the expected members, then checks the JSON and the YAML against
// them. The order of the draws decides what an input means, so changing it gives saved inputs
// another meaning.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<std::string> keys(in.ConsumeIntegralInRange<size_t>(0, 4));
  for (std::string& key : keys) key = in.ConsumeRandomLengthString(16);
  std::vector<Row> rows(in.ConsumeIntegralInRange<size_t>(0, 3));
  for (Row& row : rows) {
    // Rows may be shorter than the keys or one cell longer. With two keys a row has 0 to 3 cells:
    // missing cells give no member, and a third cell has no key and is expected nowhere.
    row.resize(in.ConsumeIntegralInRange<size_t>(0, keys.size() + 1));
    for (Cell& cell : row) cell = makeCell(in, 0);
  }

  std::vector<std::string> converted;
  for (const std::string& key : keys) converted.push_back(component::ConvertKey(key));
  // What each object must hold: the later key of two that convert alike wins.
  std::vector<std::map<std::string, const Cell*>> want(rows.size());
  bool non_finite = false;
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t k = 0; k < keys.size() && k < rows[r].size(); ++k)
      want[r][converted[k]] = &rows[r][k];
    // Looks only at cells that survive in the map. A NaN under an overwritten key, or beyond the
    // last key, is never written and must not cause a refusal.
    for (const auto& [name, cell] : want[r]) non_finite = non_finite || hasNonFinite(*cell);
  }
  const component::ObjectList objects(converted, rows);

  Result<std::string> json = component::EncodeJSON(objects);
  fuzz::Check(json.ok() != non_finite, "JSON refuses exactly the non-finite numbers");
  if (json.ok()) {
    // With exceptions turned off, a syntax error yields a discarded value, which the next check
    // reports with the text.
    nlohmann::json doc = nlohmann::json::parse(*json, nullptr, false);
    fuzz::Check(!doc.is_discarded(), "JSON output parses", *json);
    fuzz::Check(doc.is_array() && doc.size() == rows.size(), "one JSON object per row", *json);
    for (size_t r = 0; r < rows.size(); ++r) {
      std::map<std::string, const Cell*> members;
      // Names are repaired as the output repairs them. Two can become equal, as "\xFE" and "\xFF"
      // both turn into U+FFFD; the map then keeps the cell of the one later in byte order.
      for (const auto& [name, cell] : want[r]) members[valid(name)] = cell;
      fuzz::Check(doc[r].is_object() && doc[r].size() == members.size(),
                  "each JSON object has its members", *json);
      for (const auto& [name, cell] : members) {
        // Asked before the lookup, since [] on a non-const nlohmann object would insert a null for
        // a missing name.
        fuzz::Check(doc[r].contains(name), "JSON member present", name);
        checkJson(doc[r][name], *cell, name);
      }
    }
  }

  // YAML can spell NaN and infinity, so this half runs for every input, also when JSON refused it.
  const std::string yaml = component::EncodeYAML(objects);
  YAML::Node loaded;
  try {
    loaded = YAML::Load(yaml);
  } catch (const YAML::Exception& e) {
    fuzz::Fail("YAML output parses", std::string(e.what()) + "\n" + yaml);
  }
  const YAML::Node& doc = loaded;  // const: lookups add nothing
  fuzz::Check(doc.IsSequence() && doc.size() == rows.size(), "one YAML object per row", yaml);
  for (size_t r = 0; r < rows.size(); ++r) {
    std::map<std::string, const Cell*> members;
    // Names need the same yaml-cpp adjustment as values, or a key holding U+0085 would not be
    // found.
    for (const auto& [name, cell] : want[r]) members[asYamlCppReadsIt(valid(name))] = cell;
    fuzz::Check(doc[r].IsMap() && doc[r].size() == members.size(),
                "each YAML object has its members", yaml);
    for (const auto& [name, cell] : members) {
      const YAML::Node value = doc[r][name];
      fuzz::Check(value.IsDefined(), "YAML member present", name + "\n" + yaml);
      checkYaml(value, *cell, name + " in\n" + yaml + "\n");
    }
  }
  return 0;
}
