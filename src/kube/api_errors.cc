/*
 * Turns failed API answers into errors with a message and a kind callers can branch on. A JSON
 * answer is first tried as a Status object, whose own message and reason win. If it is none, a
 * message is made up from the HTTP code and, for some codes, the server's text, with the request's
 * target appended. Both paths end in the same mapping from reason and code to kind. Discovery
 * requests skip the Status step and name no target.
 */
#include "kube/api_errors.h"

#include <algorithm>
#include <array>

#include "base/text.h"

namespace regsecret::kube {
namespace {

// Bodies that are not Status objects are quoted at most this long.
constexpr size_t kMaxServerText = 2048;

// clang-format off
constexpr std::array<std::string_view, 19> kKnownReasons = {
    "Unauthorized", "Forbidden", "NotFound", "AlreadyExists", "Conflict", "Gone", "Invalid",
    "ServerTimeout", "StoreReadError", "Timeout", "TooManyRequests", "BadRequest",
    "MethodNotAllowed", "NotAcceptable", "RequestEntityTooLarge", "UnsupportedMediaType",
    "InternalError", "Expired", "ServiceUnavailable"};
// clang-format on

bool isKnownReason(std::string_view reason) {
  // Tells a recognised reason without a kind of its own from an unrecognised one. The first
  // settles the kind as "other"; the second lets the HTTP code decide.
  return std::find(kKnownReasons.begin(), kKnownReasons.end(), reason) != kKnownReasons.end();
}

// The media type of a Content-Type header, lower-cased, without parameters.
std::string mediaType(const HttpResponse& response) {
  // The lookup uses the lower-case header name, so it relies on the header map finding names in
  // that form.
  auto it = response.headers.find("content-type");
  if (it == response.headers.end()) return "";
  std::string_view value = it->second;
  // "Text/Plain; charset=utf-8" becomes "text/plain". Without a semicolon find returns npos, and
  // substr then takes the whole value.
  return text::ToLowerAscii(text::TrimAsciiSpace(value.substr(0, value.find(';'))));
}

bool hasContentType(const HttpResponse& response) {
  auto it = response.headers.find("content-type");
  // A header that is present but blank counts as missing, so such a body still gets tried as JSON
  // and can be shown as text.
  return it != response.headers.end() && !text::TrimAsciiSpace(it->second).empty();
}

// A body without content type, or with a text/* one, is shown to the user;
// anything else (JSON that is not a Status, HTML, ...) is "unknown".
std::string serverText(const HttpResponse& response) {
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  if (hasContentType(response) && mediaType(response).rfind("text/", 0) != 0) return "unknown";
  return text::TrimAsciiSpace(std::string_view(response.body).substr(0, kMaxServerText));
}

void appendEscapedByte(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\x";
  // The high four bits give the first digit and the low four the second, so 0x1B is written as
  // \x1b.
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

// Length of the valid UTF-8 sequence at text[i], or 0.
size_t utf8Length(std::string_view text, size_t i) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  // The top bits of the first byte give the length: 0xC3 is 110 followed by 00011, so shifting by
  // 5 leaves 6 and the length is 2. A continuation byte such as 0xA9 matches no pattern and gives
  // 0.
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  // Checked before the loop, which would otherwise read past the end when the text stops in the
  // middle of a character.
  if (n == 0 || i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
  }
  return n;
}

// A double-quoted string literal with Go's escapes, the form API client
// libraries use when they quote a server's text.
std::string quote(std::string_view text) {
  std::string out = "\"";
  // The loop has no step of its own, so every branch must advance i. The continue statements
  // inside the switch belong to this loop and skip the checks below it.
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        ++i;
        continue;
      case '\\':
        out += "\\\\";
        ++i;
        continue;
      case '\n':
        out += "\\n";
        ++i;
        continue;
      case '\r':
        out += "\\r";
        ++i;
        continue;
      case '\t':
        out += "\\t";
        ++i;
        continue;
      case '\a':
        out += "\\a";
        ++i;
        continue;
      case '\b':
        out += "\\b";
        ++i;
        continue;
      case '\f':
        out += "\\f";
        ++i;
        continue;
      case '\v':
        out += "\\v";
        ++i;
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7F) {
      appendEscapedByte(out, c);
      ++i;
      continue;
    }
    size_t n = utf8Length(text, i);
    // A byte that starts no complete sequence is escaped alone and the scan resumes at the next
    // one. This also covers a character split by the length limit on server text.
    if (n == 0) {
      appendEscapedByte(out, c);
      ++i;
      continue;
    }
    out.append(text.substr(i, n));
    i += n;
  }
  out += '"';
  return out;
}

// The error API client libraries make up for an answer without a Status.
Error genericServerError(int code, std::string_view method, const std::string& server_text,
                         const RequestTarget* target) {
  std::string reason;
  // The fallback for codes without a case here and below 500, such as 418. The reason then stays
  // empty, and the kind is left to the code.
  std::string message = "the server responded with the status code " + std::to_string(code) +
                        " but did not return more information";
  switch (code) {
    case 400:
      reason = "BadRequest";
      message = "the server rejected our request for an unknown reason";
      break;
    case 401:
      reason = "Unauthorized";
      message = "the server has asked for the client to provide credentials";
      break;
    case 403:
      reason = "Forbidden";
      message = server_text;  // it says who may not do what
      break;
    case 404:
      reason = "NotFound";
      message = "the server could not find the requested resource";
      break;
    case 405:
      reason = "MethodNotAllowed";
      message = "the server does not allow this method on the requested resource";
      break;
    case 406:
      reason = "NotAcceptable";
      message =
          server_text.empty() || server_text == "unknown"
              ? "the server was unable to respond with a content type that the client supports"
              : server_text;
      break;
    case 409:
      // A conflict on creation means the name is taken, while on other methods it means the object
      // changed or clashes. This is the one place where the method affects the reason; elsewhere
      // it only appears in the message.
      reason = method == "POST" ? "AlreadyExists" : "Conflict";
      message = "the server reported a conflict";
      break;
    case 415:
      reason = "UnsupportedMediaType";
      message = server_text;
      break;
    case 422:
      reason = "Invalid";
      message = "the server rejected our request due to an error in our request";
      break;
    case 429:
      reason = "TooManyRequests";
      message = "the server has received too many requests and has asked us to try again later";
      break;
    case 503:
      reason = "ServiceUnavailable";
      message = "the server is currently unable to handle the request";
      break;
    case 504:
      reason = "Timeout";
      message =
          "the server was unable to return a response in the time allotted, but may still be "
          "processing the request";
      break;
    default:
      // Codes of 500 and above without a case of their own, such as 500 and 502, end up here. The
      // server's text is quoted because it is embedded in the middle of a sentence.
      if (code >= 500) {
        reason = "InternalError";
        message = "an error on the server (" + quote(server_text) +
                  ") has prevented the request from succeeding";
      }
      break;
  }
  // A 403 or 415 shows the server's text, which can be empty.
  if (message.empty()) {
    message = "the server responded with the status code " + std::to_string(code) +
              " but did not return more information";
  }
  // For method "POST", resource "widgets" and name "web" this appends " (post widgets web)".
  // Without a name, as when listing, only the method and the resource appear.
  if (target != nullptr && !target->qualified_resource.empty()) {
    message += " (" + text::ToLowerAscii(method) + " " + target->qualified_resource;
    if (!target->name.empty()) message += " " + target->name;
    message += ")";
  }
  return Error(std::move(message), KindForStatus(reason, code));
}

}  // namespace

// The reason outranks the code: "Expired" with code 404 is "other", since it is a recognised
// reason, but an unrecognised or empty reason with 404 is "not found". A bare 409 can only give a
// conflict; "already exists" needs the reason to say so.
ErrorKind KindForStatus(std::string_view reason, int code) {
  if (reason == "NotFound") return ErrorKind::kNotFound;
  if (reason == "AlreadyExists") return ErrorKind::kAlreadyExists;
  if (reason == "Conflict") return ErrorKind::kConflict;
  if (reason == "Forbidden") return ErrorKind::kForbidden;
  if (reason == "Unauthorized") return ErrorKind::kUnauthorized;
  if (reason == "Invalid") return ErrorKind::kInvalid;
  if (isKnownReason(reason)) return ErrorKind::kOther;
  switch (code) {
    case 404:
      return ErrorKind::kNotFound;
    case 409:
      return ErrorKind::kConflict;
    case 403:
      return ErrorKind::kForbidden;
    case 401:
      return ErrorKind::kUnauthorized;
    case 422:
      return ErrorKind::kInvalid;
    default:
      return ErrorKind::kOther;
  }
}

// Gives nothing unless the body is an object of kind Status that reports Failure, which tells the
// caller to describe the answer by other means.
std::optional<Error> ErrorFromStatus(const Json& body, int http_code) {
  if (!body.is_object() || StringMember(body, "kind") != "Status" ||
      StringMember(body, "status") != "Failure") {
    return std::nullopt;
  }
  int code = http_code;
  // A code in the body replaces the HTTP one only if it is a non-zero integer; absent, zero or of
  // another type, it leaves the HTTP code in force.
  if (auto it = body.find("code");
      it != body.end() && it->is_number_integer() && it->get<int64_t>() != 0) {
    code = static_cast<int>(it->get<int64_t>());
  }
  std::string reason = StringMember(body, "reason");
  std::string message = StringMember(body, "message");
  // Only the wording is borrowed from the made-up error. The kind still comes from this Status's
  // own reason, which may say more than the code does.
  if (message.empty()) {
    // A Status without text would read as nothing at all: say what the
    // code means instead.
    return Error(genericServerError(code, "", "unknown", nullptr).message(),
                 KindForStatus(reason, code));
  }
  return Error(std::move(message), KindForStatus(reason, code));
}

Error ErrorFromResponse(const HttpResponse& response, const RequestTarget& target) {
  std::string media = mediaType(response);
  // A body with no declared type gets the benefit of the doubt and is tried as JSON. One declared
  // as another type, text/plain for example, is not parsed even if it holds a Status.
  if (!hasContentType(response) || media == "application/json") {
    Result<Json> body = ParseJson(response.body);
    if (body.ok()) {
      // A Status message is passed on as the server wrote it, without the target suffix. Text that
      // does not parse, or JSON of another shape, falls through to the made-up error.
      if (std::optional<Error> status = ErrorFromStatus(*body, response.status)) return *status;
    }
  }
  return genericServerError(response.status, target.method, serverText(response), &target);
}

Error DiscoveryErrorFromResponse(const HttpResponse& response) {
  // The method is fixed because it decides how a 409 is read; with no target, it does not show up
  // in the message.
  return genericServerError(response.status, "GET", serverText(response), nullptr);
}

}  // namespace regsecret::kube
