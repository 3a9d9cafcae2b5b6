/*
 * Turns an ObjectList into indented JSON text. EncodeJSON and WriteJSON share emitJSON and differ
 * in the sink they pass it: one appends each piece to a string, the other writes it to a stream.
 * emitJSON first walks all present values with checkValue, then builds and hands over one object's
 * text at a time. Values and lists recurse into each other, carrying the depth that sets the
 * indentation.
 */
#include "component/json_encode.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <ostream>
#include <variant>

#include "base/float_format.h"
#include "base/json_text.h"
#include "component/unicode.h"

namespace regsecret::component {
namespace {

// One level is two spaces, so depth 2, the depth of an object's members, gives a line break and
// four spaces.
void appendIndent(std::string& out, int depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

Result<void> appendValue(std::string& out, const Cell& cell, int depth);

// Items sit one level below the line that holds the bracket: for a member's list at depth 2, items
// get six spaces and the closing bracket four. An empty list stays on one line.
Result<void> appendList(std::string& out, const Cell::List& list, int depth) {
  if (list.empty()) {
    out += "[]";
    return {};
  }
  out += '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ',';
    appendIndent(out, depth + 1);
    if (Result<void> r = appendValue(out, list[i], depth + 1); !r.ok()) return r;
  }
  appendIndent(out, depth);
  out += ']';
  return {};
}

Result<void> appendValue(std::string& out, const Cell& cell, int depth) {
  const Cell::Value& v = cell.value();
  if (std::holds_alternative<std::nullptr_t>(v)) {
    out += "null";
  } else if (const bool* b = std::get_if<bool>(&v)) {
    out += *b ? "true" : "false";
  } else if (const std::int64_t* i = std::get_if<std::int64_t>(&v)) {
    out += std::to_string(*i);
  } else if (const double* d = std::get_if<double>(&v)) {
    // emitJSON has already run checkValue on the value, so a call from there does not end here;
    // the test keeps NaN and infinities away from FormatFloatJSON.
    if (!std::isfinite(*d)) return Error("json: unsupported value: " + FormatFloat(*d));
    out += FormatFloatJSON(*d);
  } else if (const std::string* s = std::get_if<std::string>(&v)) {
    AppendJSONString(out, *s);
  } else {
    return appendList(out, std::get<Cell::List>(v), depth);
  }
  return {};
}

// A value that JSON cannot carry, found before anything is written, so that
// a failed document is never half written.
Result<void> checkValue(const Cell& cell) {
  const Cell::Value& v = cell.value();
  if (const double* d = std::get_if<double>(&v); d != nullptr && !std::isfinite(*d))
    return Error("json: unsupported value: " + FormatFloat(*d));
  if (const Cell::List* list = std::get_if<Cell::List>(&v)) {
    // A non-finite number may sit at any nesting depth, so lists are searched to the bottom.
    for (const Cell& item : *list) {
      if (Result<void> r = checkValue(item); !r.ok()) return r;
    }
  }
  return {};
}

// Encodes the document one object at a time, handing each finished piece to
// `emit`, so that only one object's text is alive at a time.
template <typename Emit>
Result<void> emitJSON(const ObjectList& objects, Emit&& emit) {
  const std::vector<std::string>& names = objects.names();
  // This pass must finish before the first emit: checking inside the writing loop would find a bad
  // value in the second object after the first had gone out.
  for (std::size_t object = 0; object < objects.size(); ++object) {
    for (std::size_t name = 0; name < names.size(); ++name) {
      const Cell* value = objects.Get(object, name);
      if (value == nullptr) continue;
      if (Result<void> r = checkValue(*value); !r.ok()) return r;
    }
  }
  if (objects.size() == 0) {
    emit(std::string("[]"));
    return {};
  }
  // Sorts indices instead of names, because Get expects a name's index in first-appearance order.
  // Names {"b", "a"} give the order {1, 0}.
  std::vector<std::size_t> order(names.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(),
            [&names](std::size_t a, std::size_t b) { return names[a] < names[b]; });

  std::string out(1, '[');
  for (std::size_t object = 0; object < objects.size(); ++object) {
    if (object > 0) out += ',';
    out += "\n  {";
    // Tracks members written, not the loop index, since absent members are skipped. With none
    // written the object closes at once as "{}".
    bool first = true;
    for (std::size_t name : order) {
      const Cell* value = objects.Get(object, name);
      if (value == nullptr) continue;
      if (!first) out += ',';
      first = false;
      appendIndent(out, 2);
      AppendJSONString(out, names[name]);
      out += ": ";
      if (Result<void> r = appendValue(out, *value, 2); !r.ok()) return r;
    }
    out += first ? "}" : "\n  }";
    emit(out);
    out.clear();
  }
  out += "\n]";
  emit(out);
  return {};
}

}  // namespace

Result<std::string> EncodeJSON(const ObjectList& objects) {
  std::string out;
  Result<void> r = emitJSON(objects, [&out](const std::string& piece) { out += piece; });
  if (!r.ok()) return r.error();
  return out;
}

Result<void> WriteJSON(std::ostream& out, const ObjectList& objects) {
  return emitJSON(objects, [&out](const std::string& piece) {
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  });
}

}  // namespace regsecret::component
