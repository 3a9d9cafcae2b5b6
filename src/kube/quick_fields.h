#ifndef REGSECRET_KUBE_QUICK_FIELDS_H_
#define REGSECRET_KUBE_QUICK_FIELDS_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kube/json_reader.h"
#include "kube/object_meta.h"

// The pieces of the quick item decoders: members of a record read straight
// from a JsonReader positioned at their value. Each returns false for
// anything the full decoder (ObjectDecoder) might read differently, such as
// a value of another type or a repeated member, so that the caller falls
// back to it; on success the result is the full decoder's, without the
// members it keeps as unknown. Null reads as absent, as the full decoder
// reads it.
namespace regsecret::kube::quick {

// Each modelled member of one object once: a repeated one is left to the
// full decoder, which keeps the last in the place of the first.
class Seen {
 public:
  bool First(int member) {
    const uint32_t bit = uint32_t{1} << member;
    if (seen_ & bit) return false;
    seen_ |= bit;
    return true;
  }

 private:
  uint32_t seen_ = 0;
};

bool String(JsonReader& in, std::string& out);
bool Int64(JsonReader& in, int64_t& out);
bool StringMap(JsonReader& in, std::map<std::string, std::string>& out);
bool StringList(JsonReader& in, std::vector<std::string>& out);
bool Meta(JsonReader& in, ObjectMeta& out);

// Reads an object member by member: `member(name)` reads the value of each
// (or skips it) and returns false to give up. Null reads as an empty object.
template <typename Member>
bool Object(JsonReader& in, Member&& member) {
  if (in.Peek() == JsonReader::Kind::kNull) return in.Null();
  if (!in.BeginObject()) return false;
  std::string key;
  bool end = false;
  while (in.NextMember(key, end)) {
    if (end) return true;
    if (!member(key)) return false;
  }
  return false;
}

}  // namespace regsecret::kube::quick

#endif  // REGSECRET_KUBE_QUICK_FIELDS_H_
