/*
 * Reads JSON text into value trees, and moves data between those trees and typed records.
 * ParseJson drives the parser's events through a TreeBuilder, and the resulting tree is then
 * emptied member by member by an ObjectDecoder. The decoders of nested objects share the root's
 * error slot, so one status check at the end covers the whole tree. ObjectEncoder goes the other
 * way; its AddUnknown has to come last, because it relies on knowing which names were already
 * written or skipped.
 */
#include "kube/json.h"

#include <algorithm>

#include "base/text.h"

namespace regsecret::kube {

namespace {

// Builds the value tree from the parser's events. Members and elements are
// gathered in reusable buffers and moved into their object or list once it
// is complete, so nothing is copied on the way, and each object's storage is
// allocated once at its final size. About twice as fast as the library's
// own builder on large list answers.
class TreeBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  // As in all these handlers, true tells the parser to go on and false makes it stop.
  bool null() { return add(Json(nullptr)); }
  bool boolean(bool value) { return add(Json(value)); }
  bool number_integer(number_integer_t value) { return add(Json(value)); }
  bool number_unsigned(number_unsigned_t value) { return add(Json(value)); }
  bool number_float(number_float_t value, const string_t&) { return add(Json(value)); }
  // The parser hands over its own buffer by reference, so the text can be moved out instead of
  // copied.
  bool string(string_t& value) { return add(Json(std::move(value))); }
  bool binary(binary_t&) { return false; }  // not part of JSON text
  bool start_object(std::size_t) { return push(true); }
  bool key(string_t& key) {
    // The name waits in the frame until add() receives its value, which may be a whole nested
    // object finished much later.
    frames_[depth_ - 1].key = std::move(key);
    return true;
  }
  bool end_object() {
    Frame& frame = frames_[depth_ - 1];
    Json object(Json::value_t::object);
    Json::object_t& members = object.get_ref<Json::object_t&>();
    members.reserve(frame.members.size());
    for (auto& [key, value] : frame.members) {
      // A repeated member replaces the earlier one in its place.
      auto [it, inserted] = members.emplace(std::move(key), std::move(value));
      // emplace leaves the value untouched when the name exists, so it can still be moved here:
      // {"a":1,"b":2,"a":3} ends as a=3, b=2.
      if (!inserted) it->second = std::move(value);
    }
    // clear() keeps the buffer's capacity for the next object at this depth. It also keeps these
    // members out of that object.
    frame.members.clear();
    // The depth has to drop first, so that add() puts the finished object into its parent and not
    // into its own frame.
    --depth_;
    return add(std::move(object));
  }
  bool start_array(std::size_t) { return push(false); }
  bool end_array() {
    Frame& frame = frames_[depth_ - 1];
    Json array(Json::value_t::array);
    Json::array_t& elements = array.get_ref<Json::array_t&>();
    elements.reserve(frame.elements.size());
    for (Json& element : frame.elements) elements.push_back(std::move(element));
    frame.elements.clear();
    --depth_;
    return add(std::move(array));
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_ = e.what();
    return false;
  }

  // Complete only after the parse succeeded; until the outermost value ends it is still null.
  Json& result() { return result_; }
  const std::string& error() const { return error_; }

 private:
  // One open object or array. Only one of the two buffers is in use at a time, chosen by the flag.
  struct Frame {
    bool object = false;
    std::string key;
    std::vector<std::pair<std::string, Json>> members;
    std::vector<Json> elements;
  };

  bool push(bool object) {
    // A frame is created only when the nesting goes deeper than before. Growing the vector can
    // move the frames, so no Frame reference may be held across a push.
    if (frames_.size() == depth_) frames_.emplace_back();
    frames_[depth_++].object = object;
    return true;
  }
  bool add(Json value) {
    // With nothing open, the value is the document itself.
    if (depth_ == 0) {
      result_ = std::move(value);
      return true;
    }
    Frame& frame = frames_[depth_ - 1];
    if (frame.object) {
      frame.members.emplace_back(std::move(frame.key), std::move(value));
    } else {
      frame.elements.push_back(std::move(value));
    }
    return true;
  }

  std::vector<Frame> frames_;  // by depth; kept for reuse
  size_t depth_ = 0;
  Json result_;
  std::string error_;
};

// The parser quotes the token it stopped at, which may be part of a password
// or a token: keep only the position and the reason.
std::string redactedParseError(std::string message) {
  if (message.rfind("[json.exception.", 0) == 0) message.erase(0, message.find("] ") + 2);
  // Everything from the quoted token onwards goes, including a list of expected tokens that may
  // follow it.
  if (size_t cut = message.find("; last read: "); cut != std::string::npos) message.erase(cut);
  return message;
}

}  // namespace

Result<Json> ParseJson(std::string_view text) {
  // The parser takes a NUL byte for the end of the input and would accept
  // "{}" followed by a NUL and anything; JSON text never holds one.
  if (size_t nul = text.find('\0'); nul != std::string_view::npos) {
    return Error("parse error at " + text::PlaceOfByte(text, nul) +
                 ": syntax error while parsing value - invalid character NUL");
  }
  TreeBuilder builder;
  try {
    // Syntax errors arrive through parse_error() and a false result. The catch below is for
    // exceptions thrown on the way.
    if (Json::sax_parse(text, &builder)) return std::move(builder.result());
  } catch (const Json::exception& e) {
    return Error(redactedParseError(e.what()));
  }
  return Error(redactedParseError(builder.error()));
}

Result<std::string> DumpJson(const Json& value) {
  try {
    return value.dump();
  } catch (const Json::exception& e) {
    return Error(e.what());
  }
}

std::string StringMember(const Json& object, std::string_view key) {
  if (!object.is_object()) return "";
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

std::string_view JsonTypeName(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object:
      return "object";
    case Json::value_t::array:
      return "array";
    case Json::value_t::string:
      return "string";
    case Json::value_t::boolean:
      return "bool";
    case Json::value_t::null:
      return "null";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "number";
    default:
      return "value";
  }
}

// --- ObjectDecoder ---

ObjectDecoder::ObjectDecoder(Json& object, std::string_view what)
    : object_(object), what_(what), error_(&own_error_) {}

// A child points at its parent for the path and at the root's error slot, so the parent must
// outlive it. The name and key are views, whose text must stay alive as well.
ObjectDecoder::ObjectDecoder(Json& object, const ObjectDecoder& parent, std::string_view key,
                             long index)
    : object_(object),
      what_(parent.what_),
      parent_(&parent),
      key_(key),
      index_(index),
      error_(parent.error_) {}

std::optional<Json> ObjectDecoder::Take(std::string_view key) {
  if (failed()) return std::nullopt;
  auto it = object_.find(key);
  if (it == object_.end()) return std::nullopt;
  Json value = std::move(it.value());
  // The member is erased before the null test, so a null member counts as taken and does not turn
  // up in TakeRest().
  object_.erase(it);
  if (value.is_null()) return std::nullopt;
  return value;
}

// Recurses to the root first, so the names come out from the outside in. The root itself adds
// nothing. For the name in the metadata of entry 3 of items, this gives "items[3].metadata" and
// path() adds ".name".
void ObjectDecoder::appendPath(std::string& out) const {
  if (parent_ == nullptr) return;
  parent_->appendPath(out);
  if (!out.empty()) out += '.';
  out += key_;
  if (index_ >= 0) out += "[" + std::to_string(index_) + "]";
}

std::string ObjectDecoder::path(std::string_view key) const {
  std::string out;
  appendPath(out);
  if (!out.empty()) out += '.';
  out += key;
  return out;
}

void ObjectDecoder::WrongType(std::string_view key, const Json& value, std::string_view want) {
  // The first error wins; later ones would often be mere consequences of it.
  if (failed()) return;
  *error_ = Error("json: cannot unmarshal " + std::string(JsonTypeName(value)) + " into " +
                  std::string(what_) + " field " + path(key) + " of type " + std::string(want));
}

void ObjectDecoder::Fail(std::string_view key, std::string_view message) {
  if (failed()) return;
  *error_ = Error("json: cannot decode " + std::string(what_) + " field " + path(key) + ": " +
                  std::string(message));
}

void ObjectDecoder::String(std::string_view key, std::string& out) {
  std::optional<Json> value = Take(key);
  // An absent or null member leaves `out` as the caller had it, here and in the other readers.
  if (!value) return;
  if (!value->is_string()) return WrongType(key, *value, "string");
  out = std::move(value->get_ref<std::string&>());
}

void ObjectDecoder::Int64(std::string_view key, int64_t& out) {
  std::optional<Json> value = Take(key);
  if (!value) return;
  // is_number_integer() is true for unsigned values too, hence the second test. The parser stores
  // -5 as signed and 5 as unsigned. 9223372036854775808 is unsigned but one above the int64 limit,
  // so it ends as a type error, as does the float 1.0.
  if (value->is_number_integer() && !value->is_number_unsigned()) {
    out = value->get<int64_t>();
  } else if (value->is_number_unsigned() && value->get<uint64_t>() <= uint64_t{INT64_MAX}) {
    out = static_cast<int64_t>(value->get<uint64_t>());
  } else {
    WrongType(key, *value, "int64");
  }
}

void ObjectDecoder::StringMap(std::string_view key, std::map<std::string, std::string>& out) {
  std::optional<Json> value = Take(key);
  if (!value) return;
  if (!value->is_object()) return WrongType(key, *value, "map of strings");
  out.clear();
  for (auto& [name, element] : value->get_ref<Json::object_t&>()) {
    if (element.is_null()) {
      // Indexing alone creates the entry, so a null element becomes an empty string and its name
      // is kept.
      out[name];
    } else if (element.is_string()) {
      out[name] = std::move(element.get_ref<std::string&>());
    } else {
      // Entries read before the bad one stay in `out`, so its content counts only when status() is
      // good.
      return WrongType(key, element, "map of strings");
    }
  }
}

void ObjectDecoder::StringList(std::string_view key, std::vector<std::string>& out) {
  std::optional<Json> value = Take(key);
  if (!value) return;
  if (!value->is_array()) return WrongType(key, *value, "list of strings");
  out.clear();
  out.reserve(value->size());
  for (Json& element : *value) {
    if (element.is_null()) {
      out.emplace_back();
    } else if (element.is_string()) {
      out.push_back(std::move(element.get_ref<std::string&>()));
    } else {
      return WrongType(key, element, "list of strings");
    }
  }
}

Json ObjectDecoder::TakeRest() {
  // A null value stands for "nothing left"; AddUnknown() ignores whatever is not an object.
  if (object_.empty()) return Json();
  return std::move(object_);
}

Result<void> ObjectDecoder::status() const {
  if (error_->has_value()) return **error_;
  return {};
}

// --- ObjectEncoder ---

ObjectEncoder::ObjectEncoder(Json& out) : out_(out) { out_ = Json::object(); }

void ObjectEncoder::String(std::string_view key, const std::string& value, Presence presence) {
  // Only kOmitEmpty leaves the member out; with the other two an empty string is written as "".
  if (value.empty() && presence == Presence::kOmitEmpty) return Skip(key);
  out_[std::string(key)] = value;
}

void ObjectEncoder::Int64(std::string_view key, int64_t value, Presence presence) {
  if (value == 0 && presence == Presence::kOmitEmpty) return Skip(key);
  out_[std::string(key)] = value;
}

void ObjectEncoder::StringMap(std::string_view key, const std::map<std::string, std::string>& value,
                              Presence presence) {
  if (value.empty() && presence == Presence::kOmitEmpty) return Skip(key);
  // Starts as an explicit object, since a default value is null and an empty map would then be
  // written as null instead of {}.
  Json map = Json::object();
  for (const auto& [name, element] : value) map[name] = element;
  out_[std::string(key)] = std::move(map);
}

void ObjectEncoder::StringList(std::string_view key, const std::vector<std::string>& value,
                               Presence presence) {
  if (value.empty()) {
    if (presence == Presence::kOmitEmpty) return Skip(key);
    // An empty list has three forms: left out above, null, or [].
    out_[std::string(key)] = presence == Presence::kNullWhenEmpty ? Json(nullptr) : Json::array();
    return;
  }
  out_[std::string(key)] = value;
}

void ObjectEncoder::Set(std::string_view key, Json value) {
  out_[std::string(key)] = std::move(value);
}

// Keeps only a view of the name, so the text of `key` must outlive the encoder; a string literal
// does.
void ObjectEncoder::Skip(std::string_view key) { skipped_.push_back(key); }

void ObjectEncoder::AddUnknown(const Json& unknown) {
  if (!unknown.is_object()) return;
  for (const auto& [name, value] : unknown.get_ref<const Json::object_t&>()) {
    // The typed record has precedence: an unknown member never overwrites a written one, nor
    // brings back one that was left out as empty.
    if (out_.contains(name)) continue;
    if (std::find(skipped_.begin(), skipped_.end(), name) != skipped_.end()) continue;
    out_[name] = value;
  }
}

}  // namespace regsecret::kube
