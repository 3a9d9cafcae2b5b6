#ifndef REGSECRET_KUBE_JSON_H_
#define REGSECRET_KUBE_JSON_H_

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace regsecret::kube {

// JSON values keep the order of their members, so an object read from the
// API server goes back with its members where they were.
using Json = nlohmann::ordered_json;

// The JSON parser and printer, with their exceptions turned into errors.
// A parse error names the position and the reason, never the input text.
Result<Json> ParseJson(std::string_view text);
// Compact form. Fails on strings that are not valid UTF-8.
Result<std::string> DumpJson(const Json& value);

// The string member `key` of an object; empty when it is absent or not a
// string, or when `object` is not an object.
std::string StringMember(const Json& object, std::string_view key);

// "object", "array", "string", "number", "bool" or "null".
std::string_view JsonTypeName(const Json& value);

// How a member is written when its value is empty.
enum class Presence {
  kOmitEmpty,      // left out
  kAlways,         // written: "" / 0 / {} / []
  kNullWhenEmpty,  // lists only: written as null
};

// Takes one JSON object apart while a typed record is filled from it.
// Members are moved out (no copy of large strings) and erased, so what is
// left at the end is exactly the members the record does not model: the
// record keeps them in its `UnknownFields` and writes them back unchanged.
//
// Errors do not stop the caller's sequence of calls: the first one is kept
// for the whole tree of decoders and later calls do nothing.
// Not safe across threads.
class ObjectDecoder {
 public:
  // `what` names the decoded type in error texts ("Secret").
  ObjectDecoder(Json& object, std::string_view what);

  void String(std::string_view key, std::string& out);
  void Int64(std::string_view key, int64_t& out);
  void StringMap(std::string_view key, std::map<std::string, std::string>& out);
  void StringList(std::string_view key, std::vector<std::string>& out);
  template <typename T>
  void Object(std::string_view key, T& out);
  template <typename T>
  void ObjectList(std::string_view key, std::vector<T>& out);
  // Fills `out` from `element`, entry `index` of the list member `key`; a
  // null entry leaves `out` empty.
  template <typename T>
  void Element(std::string_view key, long index, Json& element, T& out);

  // The member's value, moved out of the object; nothing when it is absent,
  // null, or an earlier error stopped decoding.
  std::optional<Json> Take(std::string_view key);
  // Records a type mismatch of the member `key`.
  void WrongType(std::string_view key, const Json& value, std::string_view want);
  // Records a failure of the member `key` with a message of its own.
  void Fail(std::string_view key, std::string_view message);

  // The members not taken.
  Json TakeRest();
  Result<void> status() const;

 private:
  ObjectDecoder(Json& object, const ObjectDecoder& parent, std::string_view key, long index);
  std::string path(std::string_view key) const;
  void appendPath(std::string& out) const;
  bool failed() const { return error_->has_value(); }
  template <typename T>
  void decodeInto(Json& object, std::string_view key, long index, T& out);

  Json& object_;
  std::string_view what_;
  const ObjectDecoder* parent_ = nullptr;
  std::string_view key_;  // this object's member name in its parent
  long index_ = -1;       // this object's position in a parent's list
  std::optional<Error> own_error_;
  std::optional<Error>* error_;  // the root's
};

// Builds one JSON object member by member from a typed record, in the order
// of the calls, then appends the record's unknown members.
class ObjectEncoder {
 public:
  explicit ObjectEncoder(Json& out);

  void String(std::string_view key, const std::string& value,
              Presence presence = Presence::kOmitEmpty);
  void Int64(std::string_view key, int64_t value, Presence presence = Presence::kOmitEmpty);
  void StringMap(std::string_view key, const std::map<std::string, std::string>& value,
                 Presence presence = Presence::kOmitEmpty);
  void StringList(std::string_view key, const std::vector<std::string>& value,
                  Presence presence = Presence::kOmitEmpty);
  template <typename T>
  void Object(std::string_view key, const T& value, Presence presence);
  template <typename T>
  void ObjectList(std::string_view key, const std::vector<T>& value, Presence presence);
  // Writes `value` as is.
  void Set(std::string_view key, Json value);
  // Marks a modelled member that was left out, so an unknown member of the
  // same name cannot take its place.
  void Skip(std::string_view key);
  // Appends the members of `unknown` whose names were not written or skipped.
  void AddUnknown(const Json& unknown);

 private:
  Json& out_;
  std::vector<std::string_view> skipped_;
};

// Fills `out` from a JSON object, taking `json` apart. The record type T
// provides, found by argument-dependent lookup,
//   void DecodeFields(ObjectDecoder&, T&);
//   void EncodeFields(ObjectEncoder&, const T&);
// and a member `Json UnknownFields`.
template <typename T>
Result<void> Decode(Json&& json, T& out, std::string_view what) {
  if (!json.is_object()) {
    return Error("json: cannot unmarshal " + std::string(JsonTypeName(json)) + " into " +
                 std::string(what));
  }
  ObjectDecoder decoder(json, what);
  DecodeFields(decoder, out);
  out.UnknownFields = decoder.TakeRest();
  return decoder.status();
}

// Fills `out` from one entry of the list member `key` of a `what` record,
// read on its own (a list answer read item by item). Errors name the entry as
// decoding the whole record would: "SecretList field items[3].metadata.name".
template <typename T>
Result<void> DecodeElement(Json&& element, T& out, std::string_view what, std::string_view key,
                           long index) {
  Json holder = Json::object();
  ObjectDecoder decoder(holder, what);
  decoder.Element(key, index, element, out);
  return decoder.status();
}

template <typename T>
Json Encode(const T& value) {
  Json out;
  ObjectEncoder encoder(out);
  EncodeFields(encoder, value);
  encoder.AddUnknown(value.UnknownFields);
  return out;
}

// --- template members ---

template <typename T>
void ObjectDecoder::decodeInto(Json& object, std::string_view key, long index, T& out) {
  ObjectDecoder child(object, *this, key, index);
  DecodeFields(child, out);
  if (!failed()) out.UnknownFields = child.TakeRest();
}

template <typename T>
void ObjectDecoder::Object(std::string_view key, T& out) {
  std::optional<Json> value = Take(key);
  if (!value) return;
  if (!value->is_object()) return WrongType(key, *value, "object");
  decodeInto(*value, key, -1, out);
}

template <typename T>
void ObjectDecoder::ObjectList(std::string_view key, std::vector<T>& out) {
  std::optional<Json> value = Take(key);
  if (!value) return;
  if (!value->is_array()) return WrongType(key, *value, "list");
  out.clear();
  out.reserve(value->size());
  long index = 0;
  for (Json& element : *value) {
    Element(key, index++, element, out.emplace_back());
    if (failed()) return;
  }
}

template <typename T>
void ObjectDecoder::Element(std::string_view key, long index, Json& element, T& out) {
  if (element.is_object()) {
    decodeInto(element, key, index, out);
  } else if (!element.is_null()) {
    WrongType(key, element, "object");
  }
}

template <typename T>
void ObjectEncoder::Object(std::string_view key, const T& value, Presence presence) {
  Json encoded = Encode(value);
  if (presence == Presence::kOmitEmpty && encoded.empty()) return Skip(key);
  out_[std::string(key)] = std::move(encoded);
}

template <typename T>
void ObjectEncoder::ObjectList(std::string_view key, const std::vector<T>& value,
                               Presence presence) {
  if (value.empty()) {
    if (presence == Presence::kOmitEmpty) return Skip(key);
    out_[std::string(key)] = presence == Presence::kNullWhenEmpty ? Json(nullptr) : Json::array();
    return;
  }
  Json list = Json::array();
  for (const T& item : value) list.push_back(Encode(item));
  out_[std::string(key)] = std::move(list);
}

}  // namespace regsecret::kube

#endif  // REGSECRET_KUBE_JSON_H_
