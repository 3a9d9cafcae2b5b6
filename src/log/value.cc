#include "log/value.h"

#include <charconv>
#include <cmath>

namespace regsecret::log {
namespace {

// The shortest text that reads back as the same double, in the form the
// formatting facility's %v gives it: exponent notation below 1e-4 and from
// 1e+06 up, plain decimals in between.
std::string formatFloat(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), v, std::chars_format::scientific);
  std::string scientific(buffer, end);
  int exponent = std::stoi(scientific.substr(scientific.find('e') + 1));
  if (exponent < -4 || exponent >= 6) return scientific;
  auto [fixed_end, fixed_ec] =
      std::to_chars(buffer, buffer + sizeof(buffer), v, std::chars_format::fixed);
  return std::string(buffer, fixed_end);
}

// JSON numbers for doubles: plain decimals, exponent notation only for very
// small or very large magnitudes, with the exponent written without padding.
std::string jsonFloat(double v) {
  double magnitude = std::fabs(v);
  char buffer[64];
  bool exponent_form = magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21);
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof(buffer), v,
                    exponent_form ? std::chars_format::scientific : std::chars_format::fixed);
  std::string text(buffer, end);
  std::string::size_type e = text.find('e');
  if (e != std::string::npos && e + 2 < text.size() && text[e + 2] == '0') text.erase(e + 2, 1);
  return text;
}

std::string mismatched(std::string_view type, std::string_view text) {
  return "%!s(" + std::string(type) + "=" + std::string(text) + ")";
}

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
      return mismatched("float64", formatFloat(j.get<double>()));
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
    default:
      return "%!s(" + std::string(j.type_name()) + ")";
  }
}

// The first float without a JSON form inside the document, if any.
const nlohmann::json* findNonFinite(const nlohmann::json& j) {
  if (j.is_number_float()) return std::isfinite(j.get<double>()) ? nullptr : &j;
  if (j.is_structured()) {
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

Error unsupported(double v) { return Error("json: unsupported value: " + formatFloat(v)); }

}  // namespace

std::string Value::FormatS() const {
  struct Visitor {
    std::string operator()(std::nullptr_t) const { return "%!s(<nil>)"; }
    std::string operator()(bool v) const { return mismatched("bool", v ? "true" : "false"); }
    std::string operator()(std::int64_t v) const { return mismatched("int", std::to_string(v)); }
    std::string operator()(std::uint64_t v) const { return mismatched("uint", std::to_string(v)); }
    std::string operator()(double v) const { return mismatched("float64", formatFloat(v)); }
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
      return jsonFloat(v);
    }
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
