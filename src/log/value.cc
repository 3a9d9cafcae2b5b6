/*
 * Turns a held value into text in two ways: FormatS gives plain text with a marker around
 * non-strings, and MarshalJSON gives compact JSON or an error. Both use std::visit with a visitor
 * that has an overload for each alternative of the variant, and pass nested JSON to the helpers
 * above them. FormatS has no way to report failure, while MarshalJSON looks for non-finite floats
 * before it dumps anything.
 */
#include "log/value.h"

#include "base/float_format.h"

#include <charconv>
#include <cmath>

namespace regsecret::log {
namespace {

// Puts type and text into one marker: "int" and "5" give %!s(int=5).
std::string mismatched(std::string_view type, std::string_view text) {
  return "%!s(" + std::string(type) + "=" + std::string(text) + ")";
}

// Recurses into containers, so each leaf carries its own marker: the parsed document
// {"a":1,"b":["x",true]} becomes map[a:%!s(uint=1) b:[x %!s(bool=true)]]. Keys come out sorted,
// because nlohmann::json keeps objects in a std::map by default.
std::string formatJsonS(const nlohmann::json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::null:
      return "%!s(<nil>)";
    case nlohmann::json::value_t::boolean:
      return mismatched("bool", j.get<bool>() ? "true" : "false");
    case nlohmann::json::value_t::number_integer:
      return mismatched("int", std::to_string(j.get<std::int64_t>()));
    case nlohmann::json::value_t::number_unsigned:
      return mismatched("uint", std::to_string(j.get<std::uint64_t>()));
    case nlohmann::json::value_t::number_float:
      return mismatched("float64", FormatFloat(j.get<double>()));
    case nlohmann::json::value_t::string:
      return j.get<std::string>();
    case nlohmann::json::value_t::object: {
      std::string text = "map[";
      bool first = true;
      for (const auto& [key, item] : j.items()) {
        if (!first) text += ' ';
        first = false;
        text += key + ":" + formatJsonS(item);
      }
      return text + "]";
    }
    case nlohmann::json::value_t::array: {
      std::string text = "[";
      bool first = true;
      for (const auto& item : j) {
        if (!first) text += ' ';
        first = false;
        text += formatJsonS(item);
      }
      return text + "]";
    }
    // Binary and discarded values end up here and show only their type name.
    default:
      return "%!s(" + std::string(j.type_name()) + ")";
  }
}

// The first float without a JSON form inside the document, if any.
const nlohmann::json* findNonFinite(const nlohmann::json& j) {
  // The library would dump a non-finite float as null without complaint, so it has to be found
  // beforehand. The returned pointer refers into the document and is valid only as long as that
  // is.
  if (j.is_number_float()) return std::isfinite(j.get<double>()) ? nullptr : &j;
  if (j.is_structured()) {
    // Iterating over an object yields its values, so one loop serves objects and arrays; the
    // search is depth first and stops at the first hit.
    for (const auto& item : j) {
      if (const nlohmann::json* bad = findNonFinite(item)) return bad;
    }
  }
  return nullptr;
}

std::string dumpCompact(const nlohmann::json& j) {
  // Invalid UTF-8 is replaced rather than refused: a log line must not fail
  // because of a stray byte.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Error unsupported(double v) { return Error("json: unsupported value: " + FormatFloat(v)); }

}  // namespace

std::string Value::FormatS() const {
  struct Visitor {
    std::string operator()(std::nullptr_t) const { return "%!s(<nil>)"; }
    std::string operator()(bool v) const { return mismatched("bool", v ? "true" : "false"); }
    std::string operator()(std::int64_t v) const { return mismatched("int", std::to_string(v)); }
    std::string operator()(std::uint64_t v) const { return mismatched("uint", std::to_string(v)); }
    std::string operator()(double v) const { return mismatched("float64", FormatFloat(v)); }
    std::string operator()(const std::string& v) const { return v; }
    std::string operator()(const Error& v) const { return v.message(); }
    std::string operator()(const Json& v) const { return formatJsonS(v); }
  };
  return std::visit(Visitor{}, value_);
}

Result<std::string> Value::MarshalJSON() const {
  struct Visitor {
    Result<std::string> operator()(std::nullptr_t) const { return std::string("null"); }
    Result<std::string> operator()(bool v) const { return std::string(v ? "true" : "false"); }
    Result<std::string> operator()(std::int64_t v) const { return std::to_string(v); }
    Result<std::string> operator()(std::uint64_t v) const { return std::to_string(v); }
    Result<std::string> operator()(double v) const {
      if (!std::isfinite(v)) return unsupported(v);
      return FormatFloatJSON(v);
    }
    // Going through Json supplies the quotes and escapes: a"b becomes "a\"b".
    Result<std::string> operator()(const std::string& v) const { return dumpCompact(Json(v)); }
    Result<std::string> operator()(const Error& v) const { return dumpCompact(Json(v.message())); }
    Result<std::string> operator()(const Json& v) const {
      if (const Json* bad = findNonFinite(v)) return unsupported(bad->get<double>());
      return dumpCompact(v);
    }
  };
  return std::visit(Visitor{}, value_);
}

}  // namespace regsecret::log
