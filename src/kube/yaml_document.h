#ifndef REGSECRET_KUBE_YAML_DOCUMENT_H_
#define REGSECRET_KUBE_YAML_DOCUMENT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace regsecret::kube {

// What one YAML document read from outside may cost. Input beyond these
// bounds is refused with an error naming the bound and the place it was
// crossed, before the reader holds more than a small multiple of the input.
struct YamlLimits {
  // The text itself; kubeconfigs of 100,000 clusters, users and contexts
  // are about 25 MB.
  size_t max_bytes = size_t{128} << 20;
  // Mappings and sequences inside one another.
  int max_depth = 512;
  // Nodes of the tree, 16 bytes each: a kubeconfig of 100,000 clusters,
  // users and contexts has 1.9 million.
  size_t max_nodes = size_t{16} << 20;
  // What aliases repeat, each alias counted as a copy of the node it names
  // (one per node plus the bytes of its scalars): at most the size of the
  // text itself or this floor, whichever is larger. Nested aliases multiply,
  // so a few lines can otherwise stand for gigabytes.
  uint64_t min_alias_budget = uint64_t{4} << 20;
};

class YamlDocument;

// A node of a parsed document: a view, valid while the document lives.
// Aliases read as the node they name.
class YamlNode {
 public:
  enum class Kind : uint8_t { kScalar, kSequence, kMapping };

  Kind kind() const;
  bool IsScalar() const { return kind() == Kind::kScalar && !IsNull(); }
  bool IsSequence() const { return kind() == Kind::kSequence; }
  bool IsMap() const { return kind() == Kind::kMapping; }
  // A plain scalar that reads as null: empty, "~", "null", "Null" or "NULL".
  bool IsNull() const;
  // The text of a scalar (empty for collections).
  std::string_view Scalar() const;
  // Whether the scalar was written plain, untagged: only such scalars read as
  // numbers, booleans or null; quoted ones are always strings.
  bool Plain() const;
  // Entries of a sequence, pairs of a mapping.
  size_t size() const;

  // Children in order: for a mapping, key and value alternate.
  class Iterator {
   public:
    YamlNode operator*() const { return YamlNode(doc_, index_); }
    Iterator& operator++();
    bool operator!=(const Iterator& other) const { return index_ != other.index_; }

   private:
    friend class YamlNode;
    Iterator(const YamlDocument* doc, uint32_t index) : doc_(doc), index_(index) {}
    const YamlDocument* doc_;
    uint32_t index_;
  };
  Iterator begin() const;
  Iterator end() const;

 private:
  friend class YamlDocument;
  YamlNode(const YamlDocument* doc, uint32_t index) : doc_(doc), index_(index) {}
  uint32_t target() const;  // the node itself, or the one an alias names

  const YamlDocument* doc_;
  uint32_t index_;
};

// The first document of a YAML (or JSON) text, held as a compact tree: nodes
// in one array linked by index, scalars in one buffer, an alias as a link to
// the node it names (so repeated nodes are never copied).
class YamlDocument {
 public:
  // Whether the text held no document (or only an empty one).
  bool empty() const { return nodes_.empty(); }
  YamlNode root() const { return YamlNode(this, 0); }

 private:
  friend class YamlNode;
  friend class YamlBuilder;
  static constexpr uint32_t kNone = UINT32_MAX;
  enum Flags : uint8_t { kAlias = 1, kPlain = 2 };
  // Nodes are stored in the order they start, so the first child of a
  // collection, if any, is the node right after it.
  struct Node {
    YamlNode::Kind kind = YamlNode::Kind::kScalar;
    uint8_t flags = 0;
    uint32_t text = 0;  // scalar: offset in text_; alias: the node it names
    uint32_t size = 0;  // scalar: bytes; collection: children
    uint32_t next = kNone;
  };
  std::vector<Node> nodes_;
  std::string text_;
};

// Parses the first document. Errors read "yaml: line L, column C: problem",
// e.g. "yaml: line 513, column 513: too deeply nested: more than 512 levels".
Result<YamlDocument> ParseYamlDocument(std::string_view bytes, const YamlLimits& limits = {});

}  // namespace regsecret::kube

#endif  // REGSECRET_KUBE_YAML_DOCUMENT_H_
