#ifndef REGSECRET_KUBE_QUICK_FIELDS_H_
#define REGSECRET_KUBE_QUICK_FIELDS_H_

#include <simdjson.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kube/object_meta.h"

// The pieces of the quick item decoders: members of a record read straight
// from a parsed simdjson element. Each returns false for anything the full
// decoder (ObjectDecoder) might read differently, such as a value of another
// type or a repeated member, so that the caller falls back to it; on success
// the result is the full decoder's, without the members it keeps as unknown.
// Null reads as absent, as the full decoder reads it.
namespace regsecret::kube::quick {

using simdjson::dom::element;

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

bool String(element value, std::string& out);
bool Int64(element value, int64_t& out);
bool StringMap(element value, std::map<std::string, std::string>& out);
bool StringList(element value, std::vector<std::string>& out);
bool Meta(element value, ObjectMeta& out);

}  // namespace regsecret::kube::quick

#endif  // REGSECRET_KUBE_QUICK_FIELDS_H_
