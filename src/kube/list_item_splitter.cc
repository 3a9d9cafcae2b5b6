/*
 * Cuts a streamed JSON list with a state machine over its bytes. Feed sends each position to one
 * of three handlers: outside for the text around the array, between for the gaps in it, and inItem
 * for its elements. outside opens the array, between starts an item or closes the array, and
 * endItem passes a finished item on. The state lives in members, so a piece may end anywhere, even
 * between a backslash and the character it escapes.
 */
#include "kube/list_item_splitter.h"

#include <cstring>

#include "kube/json.h"

namespace regsecret::kube {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// A member name as written, escapes included, compared with "items".
bool isItemsKey(const std::string& raw) {
  if (raw.find('\\') == std::string::npos) return raw == "items";
  Result<Json> name = ParseJson("\"" + raw + "\"");
  return name.ok() && name->is_string() && name->get_ref<const std::string&>() == "items";
}

}  // namespace

ListItemSplitter::ListItemSplitter(ItemHandler on_item, size_t max_bytes)
    : on_item_(std::move(on_item)), max_bytes_(max_bytes) {}

Result<void> ListItemSplitter::Feed(std::string_view chunk) {
  started_ = started_ || !chunk.empty();
  size_t i = 0;
  while (i < chunk.size()) {
    if (in_item_) {
      Result<size_t> next = inItem(chunk, i);
      if (!next.ok()) return next.error();
      i = *next;
    } else if (in_items_) {
      if (Result<void> r = between(chunk, i); !r.ok()) return r;
      if (!in_item_) ++i;  // an item starting at i is scanned from i
    } else {
      // The index moves on before the checks, so offset_ + i is the 1-based position of the byte
      // just handled.
      outside(chunk[i++]);
      if (second_items_key_) {
        return Error("the list answer has a second \"items\" member (ending at byte " +
                     std::to_string(offset_ + i) + ")");
      }
      if (rest_.size() > max_bytes_) {
        return Error("the list answer is longer than " + std::to_string(max_bytes_) +
                     " bytes outside its items");
      }
    }
  }
  offset_ += chunk.size();
  return {};
}

std::string ListItemSplitter::TakeRest() { return std::move(rest_); }

void ListItemSplitter::outside(char c) {
  rest(c);
  if (in_string_) {
    if (escaped_) {
      escaped_ = false;
    } else if (c == '\\') {
      escaped_ = true;
    } else if (c == '"') {
      in_string_ = false;
      if (in_key_) {
        in_key_ = false;
        after_items_key_ = isItemsKey(key_);
        if (after_items_key_) {
          second_items_key_ = items_key_seen_;
          items_key_seen_ = true;
        }
        return;
      }
    }
    if (in_key_) key_ += c;
    return;
  }
  switch (c) {
    case '"':
      in_string_ = true;
      after_items_key_ = false;
      // Only a string at depth 1 where a name is due is a key: in {"a":"items"} the second string
      // is a value and is not compared.
      if (depth_ == 1 && expect_key_) {
        in_key_ = true;
        expect_key_ = false;
        key_.clear();
      }
      return;
    case '{':
      if (++depth_ == 1) root_object_ = true, expect_key_ = true;
      after_items_key_ = false;
      return;
    case '[':
      // Depth 2 is an array directly inside the root object. Its '[' is already in the rest, and
      // between adds the closing bracket, which leaves [].
      if (++depth_ == 2 && after_items_key_ && !items_done_) {
        in_items_ = true;
        expect_ = Expect::kItem;
      }
      after_items_key_ = false;
      return;
    case '}':
    case ']':
      --depth_;
      after_items_key_ = false;
      return;
    case ',':
      if (depth_ == 1 && root_object_) expect_key_ = true;
      after_items_key_ = false;
      return;
    // The flag stays set past the colon, so the '[' after it is still known as the value of items.
    case ':':
      return;
    default:
      if (!isSpace(c)) after_items_key_ = false;
  }
}

Result<void> ListItemSplitter::between(std::string_view chunk, size_t i) {
  const char c = chunk[i];
  if (isSpace(c)) return {};
  if (c == ',') {
    if (expect_ != Expect::kSeparator) return syntaxError(i, "a list item");
    expect_ = Expect::kNextItem;
    return {};
  }
  if (c == ']' || c == '}') {
    // A '}' here leaves a rest that does not parse, which reports it.
    if (expect_ == Expect::kNextItem) return syntaxError(i, "a list item");
    in_items_ = false;
    items_done_ = true;
    --depth_;
    rest(c);
    return {};
  }
  if (expect_ == Expect::kSeparator) return syntaxError(i, "',' or ']' after a list item");
  in_item_ = true;
  item_fresh_ = true;
  item_start_ = offset_ + i;
  return {};
}

Result<size_t> ListItemSplitter::inItem(std::string_view chunk, size_t i) {
  const char* p = chunk.data();
  const size_t n = chunk.size();
  size_t j = i;
  if (item_fresh_) {
    item_fresh_ = false;
    item_depth_ = 0;
    item_string_ = false;
    item_escaped_ = false;
    // A string counts as a scalar here but ends at its closing quote; other scalars end at the
    // byte after them.
    item_scalar_ = p[j] != '{' && p[j] != '[';
    if (p[j] == '"') item_string_ = true;
    if (!item_scalar_) item_depth_ = 1;
    ++j;
  }
  bool done = false;
  while (j < n && !done) {
    if (item_string_) {
      // Most bytes of an item are inside strings: jump to the next quote and
      // look back only for the backslashes before it.
      while (j < n) {
        if (item_escaped_) {
          item_escaped_ = false;
          ++j;
          continue;
        }
        const char* quote = static_cast<const char*>(std::memchr(p + j, '"', n - j));
        const char* end = quote != nullptr ? quote : p + n;
        // Only a backslash before the quote matters. In x\"] the quote is at 2 and the backslash
        // at 1, so the scan resumes at 2 and skips that quote.
        const char* backslash = static_cast<const char*>(std::memchr(p + j, '\\', end - (p + j)));
        if (backslash != nullptr) {
          j = static_cast<size_t>(backslash - p) + 1;
          item_escaped_ = true;
          continue;
        }
        j = static_cast<size_t>(end - p);
        if (quote != nullptr) {
          ++j;
          item_string_ = false;
          break;
        }
      }
      if (!item_string_ && item_scalar_) done = true;
      continue;
    }
    const char c = p[j];
    if (item_scalar_) {
      // A number or literal ends before the byte that follows it.
      if (c == ',' || c == ']' || c == '}' || isSpace(c)) {
        // The byte is left for between. Until it arrives the number stays open, so 4 and 2 in two
        // pieces still give 42.
        done = true;
      } else {
        ++j;
      }
      continue;
    }
    ++j;
    switch (c) {
      case '"':
        item_string_ = true;
        break;
      case '{':
      case '[':
        ++item_depth_;
        break;
      case '}':
      case ']':
        if (--item_depth_ == 0) done = true;
        break;
      default:
        break;
    }
  }
  item_.append(p + i, j - i);
  // Checked before endItem, so an item that is too long never reaches the handler, even when
  // complete.
  if (item_.size() > max_bytes_) {
    return Error("item " + std::to_string(index_) + " of the list (from byte " +
                 std::to_string(item_start_ + 1) + ") is longer than " +
                 std::to_string(max_bytes_) + " bytes");
  }
  if (done) {
    if (Result<void> r = endItem(); !r.ok()) return r.error();
  }
  return j;
}

Result<void> ListItemSplitter::endItem() {
  in_item_ = false;
  expect_ = Expect::kSeparator;
  // The handler gets a view of item_, which is cleared right after, so it must copy what it wants
  // to keep.
  Result<void> r = on_item_(item_, index_++);
  item_.clear();
  return r;
}

// The index i counts from 0 in the current piece. For {"items":[1,,2]} fed whole, the second comma
// has i = 12 and is reported as byte 13.
Error ListItemSplitter::syntaxError(size_t i, std::string_view expected) const {
  return Error("syntax error at byte " + std::to_string(offset_ + i + 1) +
               " of the list: expected " + std::string(expected));
}

}  // namespace regsecret::kube
