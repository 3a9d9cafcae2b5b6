/*
 * Writes doubles as the shortest text that reads back to the same value. Both public functions
 * split the number into sign, digits and decimal exponent, then differ in when they switch to
 * exponent notation and how far they pad the exponent. FormatFloat deals with NaN and infinity
 * itself, while FormatFloatJSON needs a finite value.
 */
#include "base/float_format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace regsecret {
namespace {

// The shortest round-trip digits of a finite value and its decimal exponent:
// value = 0.d1d2d3... * 10^(exponent + 1), i.e. d1 stands at 10^exponent.
struct Decimal {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

Decimal shortestDecimal(double v) {
  char buf[64];
  // With no precision given, to_chars picks the fewest digits that round-trip. Scientific form
  // puts one digit before the point, so the exponent belongs to the first digit.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  (void)ec;  // 64 bytes hold any double
  Decimal d;
  const char* p = buf;
  if (*p == '-') {
    d.negative = true;
    ++p;
  }
  for (; p < end && *p != 'e'; ++p) {
    if (*p != '.') d.digits.push_back(*p);
  }
  if (p < end) {  // "e+06", "e-05"; the buffer is not terminated
    const bool negative_exponent = p[1] == '-';
    for (p += 2; p < end; ++p) d.exponent = d.exponent * 10 + (*p - '0');
    if (negative_exponent) d.exponent = -d.exponent;
  }
  return d;
}

// Places the point by the exponent: 0.0001 has digits "1" and exponent -4, so point is -3 and
// three zeros follow "0.". 1e20 has point 21 and gets 20 zeros after its "1".
std::string fixed(const Decimal& d) {
  std::string out = d.negative ? "-" : "";
  const int n = static_cast<int>(d.digits.size());
  const int point = d.exponent + 1;  // digits before the decimal point
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += d.digits;
  } else if (point >= n) {
    out += d.digits;
    out.append(static_cast<std::size_t>(point - n), '0');
  } else {
    out.append(d.digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(d.digits, static_cast<std::size_t>(point));
  }
  return out;
}

std::string scientific(const Decimal& d, int min_exponent_digits) {
  std::string out = d.negative ? "-" : "";
  out += d.digits[0];
  if (d.digits.size() > 1) {
    out += '.';
    out.append(d.digits, 1);
  }
  out += 'e';
  out += d.exponent < 0 ? '-' : '+';
  std::string exp = std::to_string(std::abs(d.exponent));
  if (static_cast<int>(exp.size()) < min_exponent_digits) {
    // With a minimum of two, 5 becomes "05"; a longer exponent such as 100 stays whole.
    exp.insert(0, static_cast<std::size_t>(min_exponent_digits) - exp.size(), '0');
  }
  return out + exp;
}

}  // namespace

std::string FormatFloat(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  Decimal d = shortestDecimal(v);
  if (d.exponent < -4 || d.exponent >= 6) return scientific(d, 2);
  return fixed(d);
}

std::string FormatFloatJSON(double v) {
  Decimal d = shortestDecimal(v);
  double magnitude = std::fabs(v);
  // Zero lies below 1e-6 too, but has to come out as a plain "0".
  if (magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21)) return scientific(d, 1);
  return fixed(d);
}

}  // namespace regsecret
