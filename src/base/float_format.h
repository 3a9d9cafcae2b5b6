#ifndef REGSECRET_BASE_FLOAT_FORMAT_H_
#define REGSECRET_BASE_FLOAT_FORMAT_H_

#include <string>

namespace regsecret {

// The shortest decimal text that reads back as exactly v, in the "%v" form:
// exponent notation (1e+06, 1.5e-05) when the decimal exponent is below -4
// or at least 6, plain decimals otherwise (0.0001, 123456.7). Non-finite
// values read "NaN", "+Inf" and "-Inf".
std::string FormatFloat(double v);

// The JSON number text of a finite v: the shortest round-trip digits as a
// plain decimal, or in exponent notation (1e+21, 1e-7) when |v| is below
// 1e-6 or at least 1e21.
std::string FormatFloatJSON(double v);

}  // namespace regsecret

#endif  // REGSECRET_BASE_FLOAT_FORMAT_H_
