#ifndef REGSECRET_KUBE_LIST_ITEM_SPLITTER_H_
#define REGSECRET_KUBE_LIST_ITEM_SPLITTER_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace regsecret::kube {

// Cuts a list answer, fed in pieces as it arrives, into the elements of its
// top-level "items" array, so that a list of any length is read one item at
// a time and never held whole. Everything else of the document (kind,
// metadata, or a whole Status) is kept as the rest: the document with the
// items array emptied, for the caller to parse when the body has ended.
//
// The splitter follows strings, escapes and nesting, and checks the commas
// between items; it does not check the grammar inside an item or in the
// rest: parsing them does. A broken item or rest therefore fails there, and
// a document cut short leaves a rest that does not parse.
// Not safe across threads.
class ListItemSplitter {
 public:
  // Called with the JSON text of each item and its position in the list.
  // An error it returns stops the splitter and comes back from Feed as is.
  using ItemHandler = std::function<Result<void>(std::string_view item, long index)>;

  // An item, or the document around the items, longer than `max_bytes` is
  // an error: the answer is never held whole, and no part of it may grow
  // without end either.
  explicit ListItemSplitter(ItemHandler on_item, size_t max_bytes = kMaxPartBytes);

  // An object in etcd is at most about 1.5 MiB.
  static constexpr size_t kMaxPartBytes = size_t{16} << 20;

  // The next piece of the document.
  Result<void> Feed(std::string_view chunk);
  // Whether any byte was fed.
  bool empty() const { return !started_; }
  // The document with the elements of "items" taken out (`"items":[]`).
  // Call once, after the last piece.
  std::string TakeRest();

 private:
  enum class Expect {
    kItem,       // after '[': an item or ']'
    kNextItem,   // after ',': an item
    kSeparator,  // after an item: ',' or ']'
  };

  void rest(char c) { rest_ += c; }
  // One byte outside the items.
  void outside(char c);
  // Handles one byte between items; may start an item at `i` of `chunk`.
  Result<void> between(std::string_view chunk, size_t i);
  // Scans an item from `i`; returns the position after the scanned bytes.
  Result<size_t> inItem(std::string_view chunk, size_t i);
  Result<void> endItem();
  Error syntaxError(size_t i, std::string_view expected) const;

  ItemHandler on_item_;
  const size_t max_bytes_;
  std::string rest_;
  std::string item_;
  bool started_ = false;
  size_t offset_ = 0;  // bytes fed before the current piece

  // Structure outside the items.
  int depth_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;
  bool root_object_ = false;
  bool expect_key_ = false;  // at depth 1 of an object: the next string is a key
  bool in_key_ = false;
  std::string key_;               // the raw text of the current member name at depth 1
  bool after_items_key_ = false;  // the member name was "items", its value follows
  bool items_key_seen_ = false;
  bool second_items_key_ = false;  // a parser would keep the last one, we split the first

  // Within the items array.
  bool in_items_ = false;
  bool items_done_ = false;  // one items array has been split already
  Expect expect_ = Expect::kItem;
  long index_ = 0;
  bool in_item_ = false;
  bool item_fresh_ = false;   // the item starts at the next byte
  size_t item_start_ = 0;     // offset of its first byte in the document
  int item_depth_ = 0;        // nesting inside the current item
  bool item_scalar_ = false;  // the item is a number, literal or string
  bool item_string_ = false;  // inside a string of the item
  bool item_escaped_ = false;
};

}  // namespace regsecret::kube

#endif  // REGSECRET_KUBE_LIST_ITEM_SPLITTER_H_
