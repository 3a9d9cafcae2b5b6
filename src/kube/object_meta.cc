#include "kube/object_meta.h"

#include <cctype>

namespace regsecret::kube {

void DecodeFields(ObjectDecoder& decoder, ObjectMeta& out) {
  decoder.String("name", out.Name);
  decoder.String("generateName", out.GenerateName);
  decoder.String("namespace", out.Namespace);
  decoder.String("uid", out.UID);
  decoder.String("resourceVersion", out.ResourceVersion);
  decoder.Int64("generation", out.Generation);
  decoder.String("creationTimestamp", out.CreationTimestamp);
  decoder.StringMap("labels", out.Labels);
  decoder.StringMap("annotations", out.Annotations);
}

void EncodeFields(ObjectEncoder& encoder, const ObjectMeta& in) {
  encoder.String("name", in.Name);
  encoder.String("generateName", in.GenerateName);
  encoder.String("namespace", in.Namespace);
  encoder.String("uid", in.UID);
  encoder.String("resourceVersion", in.ResourceVersion);
  encoder.Int64("generation", in.Generation);
  encoder.String("creationTimestamp", in.CreationTimestamp);
  encoder.StringMap("labels", in.Labels);
  encoder.StringMap("annotations", in.Annotations);
}

void DecodeFields(ObjectDecoder& decoder, ListMeta& out) {
  decoder.String("resourceVersion", out.ResourceVersion);
  decoder.String("continue", out.Continue);
}

void EncodeFields(ObjectEncoder& encoder, const ListMeta& in) {
  encoder.String("resourceVersion", in.ResourceVersion);
  encoder.String("continue", in.Continue);
}

namespace {

// Reads exactly `width` digits at `pos`.
bool readNumber(std::string_view text, size_t& pos, size_t width, int& out) {
  if (pos + width > text.size()) return false;
  out = 0;
  for (size_t i = 0; i < width; ++i) {
    char c = text[pos + i];
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    out = out * 10 + (c - '0');
  }
  pos += width;
  return true;
}

bool expect(std::string_view text, size_t& pos, char c) {
  if (pos >= text.size() ||
      (text[pos] != c && !(std::isalpha(static_cast<unsigned char>(c)) &&
                           text[pos] == std::tolower(static_cast<unsigned char>(c))))) {
    return false;
  }
  ++pos;
  return true;
}

}  // namespace

Result<std::chrono::system_clock::time_point> ParseTimestamp(std::string_view text) {
  using namespace std::chrono;
  Error bad("invalid time stamp \"" + std::string(text) + "\": want RFC 3339");
  size_t pos = 0;
  int year, month, day, hour, minute, second;
  if (!readNumber(text, pos, 4, year) || !expect(text, pos, '-') ||
      !readNumber(text, pos, 2, month) || !expect(text, pos, '-') ||
      !readNumber(text, pos, 2, day) || !expect(text, pos, 'T') ||
      !readNumber(text, pos, 2, hour) || !expect(text, pos, ':') ||
      !readNumber(text, pos, 2, minute) || !expect(text, pos, ':') ||
      !readNumber(text, pos, 2, second)) {
    return bad;
  }
  year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                      std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok() || hour > 23 || minute > 59 || second > 60) return bad;
  nanoseconds fraction{0};
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    int64_t scale = 100000000;
    size_t digits = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
      fraction += nanoseconds((text[pos] - '0') * scale);
      scale /= 10;
      ++pos;
      ++digits;
    }
    if (digits == 0) return bad;
  }
  minutes offset{0};
  if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    int sign = text[pos] == '-' ? -1 : 1;
    ++pos;
    int oh, om;
    if (!readNumber(text, pos, 2, oh) || !expect(text, pos, ':') || !readNumber(text, pos, 2, om))
      return bad;
    offset = minutes(sign * (oh * 60 + om));
  } else {
    return bad;
  }
  if (pos != text.size()) return bad;
  // The clock counts nanoseconds in 64 bits: it holds 1677-09-21 to
  // 2262-04-11. Whole seconds first, where no year can overflow.
  const sys_seconds whole =
      sys_days(date) + hours(hour) + minutes(minute) + seconds(second) - offset;
  const seconds limit = duration_cast<seconds>(system_clock::duration::max()) - seconds(1);
  if (whole.time_since_epoch() > limit || whole.time_since_epoch() < -limit) {
    return Error("invalid time stamp \"" + std::string(text) +
                 "\": outside 1677-09-21 to 2262-04-11, the times the clock holds");
  }
  return time_point_cast<system_clock::duration>(whole) +
         duration_cast<system_clock::duration>(fraction);
}

}  // namespace regsecret::kube
