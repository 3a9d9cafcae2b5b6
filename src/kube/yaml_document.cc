/*
 * Turns YAML text into a flat array of nodes plus one text buffer, and reads that tree back.
 * ParseYamlDocument checks the length, then a YamlBuilder pulls libyaml events in a loop,
 * appending nodes while a stack of open collections links siblings, counts children and adds up
 * weights. Reading a node resolves aliases through target(); stepping to a sibling does not. Nodes
 * hold the document's address, so the document must stay in place while they are used.
 */
#include "kube/yaml_document.h"

#include <yaml.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "base/text.h"

namespace regsecret::kube {

// --- YamlNode ----------------------------------------------------------------

uint32_t YamlNode::target() const {
  // An alias never names another alias, since anchors are recorded for scalars and collections
  // alone, so one step is enough.
  const YamlDocument::Node& node = doc_->nodes_[index_];
  return (node.flags & YamlDocument::kAlias) != 0 ? node.text : index_;
}

YamlNode::Kind YamlNode::kind() const { return doc_->nodes_[target()].kind; }

// A key without a value, as in "k:", arrives from libyaml as an empty plain scalar and so reads as
// null, while a quoted "" lacks kPlain and stays a string.
bool YamlNode::IsNull() const {
  const YamlDocument::Node& node = doc_->nodes_[target()];
  if (node.kind != Kind::kScalar || (node.flags & YamlDocument::kPlain) == 0) return false;
  const std::string_view text = Scalar();
  return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

std::string_view YamlNode::Scalar() const {
  const YamlDocument::Node& node = doc_->nodes_[target()];
  if (node.kind != Kind::kScalar) return {};
  return std::string_view(doc_->text_).substr(node.text, node.size);
}

bool YamlNode::Plain() const { return (doc_->nodes_[target()].flags & YamlDocument::kPlain) != 0; }

// The stored count of a mapping covers keys and values alike: {a: 1, b: 2} has 4 children and size
// 2.
size_t YamlNode::size() const {
  const YamlDocument::Node& node = doc_->nodes_[target()];
  if (node.kind == Kind::kScalar) return 0;
  return node.kind == Kind::kMapping ? node.size / 2 : node.size;
}

// Steps from index_ itself and not from target(): an alias has its own siblings, and the node it
// names has others.
YamlNode::Iterator& YamlNode::Iterator::operator++() {
  index_ = doc_->nodes_[index_].next;
  return *this;
}

// The children of an alias are those of the node it names. For an empty collection, index + 1
// would be an unrelated node or lie past the array, so iteration starts at the end marker.
YamlNode::Iterator YamlNode::begin() const {
  const uint32_t index = target();
  const YamlDocument::Node& node = doc_->nodes_[index];
  return Iterator(doc_,
                  node.kind == Kind::kScalar || node.size == 0 ? YamlDocument::kNone : index + 1);
}

YamlNode::Iterator YamlNode::end() const { return Iterator(doc_, YamlDocument::kNone); }

// --- building the tree from parser events ------------------------------------

namespace {

// libyaml counts lines and columns from 0; messages count from 1.
std::string place(const yaml_mark_t& mark) {
  return "line " + std::to_string(mark.line + 1) + ", column " + std::to_string(mark.column + 1);
}

std::string parserError(const yaml_parser_t& parser, std::string_view bytes) {
  std::string problem = parser.problem != nullptr ? parser.problem : "cannot parse the document";
  if (parser.error == YAML_MEMORY_ERROR) return "yaml: out of memory";
  if (parser.error == YAML_READER_ERROR) {
    // The reader (bad encoding, control characters) reports a byte offset
    // instead of a mark.
    std::string message =
        "yaml: " + text::PlaceOfByte(bytes, parser.problem_offset) + ": " + problem;
    if (parser.problem_value >= 0) {
      char code[24];
      std::snprintf(code, sizeof code, " (0x%02X)", static_cast<unsigned>(parser.problem_value));
      message += code;
    }
    return message;
  }
  std::string message = "yaml: " + place(parser.problem_mark) + ": " + problem;
  if (parser.context != nullptr) {
    message += " (" + std::string(parser.context);
    if (parser.context_mark.index != parser.problem_mark.index)
      message += " at " + place(parser.context_mark);
    message += ")";
  }
  return message;
}

struct EventDeleter {
  void operator()(yaml_event_t* event) const { yaml_event_delete(event); }
};

}  // namespace

// Good for a single Build, which moves doc_ out. It sits outside the unnamed namespace because
// YamlDocument befriends kube::YamlBuilder; a class in there would be a different type without
// access to the nodes.
class YamlBuilder {
 public:
  YamlBuilder(const YamlLimits& limits, size_t input_bytes)
      : limits_(limits), alias_budget_(std::max<uint64_t>(limits.min_alias_budget, input_bytes)) {}

  Result<YamlDocument> Build(std::string_view bytes) {
    yaml_parser_t parser;
    if (yaml_parser_initialize(&parser) == 0) return Error("yaml: out of memory");
    std::unique_ptr<yaml_parser_t, void (*)(yaml_parser_t*)> owner(&parser, yaml_parser_delete);
    // Both are sized for the text at hand: pages never written are never
    // taken from the system, and regrowing a large array would copy it.
    doc_.nodes_.reserve(bytes.size() / 4 + 16);
    doc_.text_.reserve(bytes.size());
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(bytes.data()),
                                 bytes.size());
    for (;;) {
      yaml_event_t event;
      if (yaml_parser_parse(&parser, &event) == 0) return Error(parserError(parser, bytes));
      // Frees the event's strings at the end of each turn and on early returns, so values and
      // anchor names have to be copied out before then.
      std::unique_ptr<yaml_event_t, EventDeleter> held(&event);
      const bool adds_node = event.type == YAML_SCALAR_EVENT || event.type == YAML_ALIAS_EVENT ||
                             event.type == YAML_SEQUENCE_START_EVENT ||
                             event.type == YAML_MAPPING_START_EVENT;
      if (adds_node && doc_.nodes_.size() >= limits_.max_nodes) {
        return Error("yaml: " + place(event.start_mark) + ": too many nodes: more than " +
                     std::to_string(limits_.max_nodes));
      }
      switch (event.type) {
        // A text without any document goes straight to the stream end, so doc_ is returned with no
        // nodes and empty() is true.
        case YAML_STREAM_END_EVENT:
        case YAML_DOCUMENT_END_EVENT:
          // Only the first document counts; what follows it is not read.
          return std::move(doc_);
        case YAML_SCALAR_EVENT: {
          const auto& s = event.data.scalar;
          // An escaped "\0" would cut the value short wherever it ends up
          // as a C string (a header, a path, a URL): nothing here needs it.
          if (std::memchr(s.value, 0, s.length) != nullptr) {
            return Error("yaml: " + place(event.start_mark) +
                         ": a value holds a NUL character (\\0)");
          }
          YamlDocument::Node node;
          node.kind = YamlNode::Kind::kScalar;
          if (s.style == YAML_PLAIN_SCALAR_STYLE && s.tag == nullptr)
            node.flags |= YamlDocument::kPlain;
          node.text = static_cast<uint32_t>(doc_.text_.size());
          node.size = static_cast<uint32_t>(s.length);
          doc_.text_.append(reinterpret_cast<const char*>(s.value), s.length);
          const uint32_t index = add(node);
          if (s.anchor != nullptr) anchor(s.anchor, index, 1 + uint64_t{s.length});
          addWeight(1 + uint64_t{s.length});
          break;
        }
        case YAML_SEQUENCE_START_EVENT:
        case YAML_MAPPING_START_EVENT: {
          if (open_.size() >= static_cast<size_t>(limits_.max_depth)) {
            return Error("yaml: " + place(event.start_mark) + ": too deeply nested: more than " +
                         std::to_string(limits_.max_depth) + " levels");
          }
          YamlDocument::Node node;
          node.kind = event.type == YAML_SEQUENCE_START_EVENT ? YamlNode::Kind::kSequence
                                                              : YamlNode::Kind::kMapping;
          // Added while the parent is still on top of the stack; pushing first would make the node
          // its own child.
          const uint32_t index = add(node);
          const yaml_char_t* name = event.type == YAML_SEQUENCE_START_EVENT
                                        ? event.data.sequence_start.anchor
                                        : event.data.mapping_start.anchor;
          Open open{index, YamlDocument::kNone, 1, {}};
          if (name != nullptr) {
            open.anchor = reinterpret_cast<const char*>(name);
            // The anchor enters anchors_ at the end event, when its weight is complete. Until then
            // its name waits here, so that an alias inside the collection can be told from one to
            // an unknown anchor.
            building_.insert(open.anchor);
          }
          open_.push_back(std::move(open));
          break;
        }
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT: {
          Open done = std::move(open_.back());
          open_.pop_back();
          if (!done.anchor.empty()) {
            building_.erase(done.anchor);
            anchors_[done.anchor] = {done.index, done.weight};
          }
          // The finished collection is already popped, so its whole weight goes to the parent.
          addWeight(done.weight);
          break;
        }
        case YAML_ALIAS_EVENT: {
          const std::string name = reinterpret_cast<const char*>(event.data.alias.anchor);
          auto it = anchors_.find(name);
          if (it == anchors_.end()) {
            if (building_.count(name) != 0) {
              return Error("yaml: " + place(event.start_mark) + ": anchor '" + name +
                           "' value contains itself");
            }
            return Error("yaml: " + place(event.start_mark) + ": unknown anchor '" + name +
                         "' referenced");
          }
          // The sum cannot overflow: an anchor weighs at most the nodes and bytes stored so far
          // plus repeated_, which has passed the check below for every earlier alias.
          repeated_ += it->second.weight;
          if (repeated_ > alias_budget_) {
            return Error("yaml: " + place(event.start_mark) +
                         ": too much aliasing (an alias bomb?): with *" + name +
                         " the aliases repeat more than " + std::to_string(alias_budget_) +
                         " bytes of the document");
          }
          YamlDocument::Node node;
          node.flags = YamlDocument::kAlias;
          node.text = it->second.index;
          add(node);
          addWeight(it->second.weight);
          break;
        }
        default:  // stream and document start
          break;
      }
    }
  }

 private:
  struct Open {
    uint32_t index;
    uint32_t last_child;
    uint64_t weight;  // one per node plus scalar bytes, aliases expanded
    std::string anchor;
  };
  struct Anchor {
    uint32_t index;
    uint64_t weight;
  };

  // Appends the node and links it into the innermost open collection. Descendants may lie between
  // two siblings, hence last_child: [[x], y] is stored as outer 0, inner 1, x 2, y 3, and adding y
  // sets the next of node 1 to 3.
  uint32_t add(YamlDocument::Node node) {
    const uint32_t index = static_cast<uint32_t>(doc_.nodes_.size());
    doc_.nodes_.push_back(node);
    if (!open_.empty()) {
      Open& parent = open_.back();
      if (parent.last_child != YamlDocument::kNone) doc_.nodes_[parent.last_child].next = index;
      parent.last_child = index;
      ++doc_.nodes_[parent.index].size;
    }
    return index;
  }

  void anchor(const yaml_char_t* name, uint32_t index, uint64_t weight) {
    anchors_[reinterpret_cast<const char*>(name)] = {index, weight};
  }

  void addWeight(uint64_t weight) {
    if (!open_.empty()) open_.back().weight += weight;
  }

  const YamlLimits& limits_;
  const uint64_t alias_budget_;
  uint64_t repeated_ = 0;
  YamlDocument doc_;
  std::vector<Open> open_;
  std::map<std::string, Anchor, std::less<>> anchors_;
  std::set<std::string, std::less<>> building_;
};

Result<YamlDocument> ParseYamlDocument(std::string_view bytes, const YamlLimits& limits) {
  // Node indexes and scalar offsets are 32-bit.
  const size_t max_bytes = std::min<size_t>(limits.max_bytes, UINT32_MAX / 2);
  // Decoded text can be longer than its source: the escape "\L" takes two bytes and becomes three
  // in UTF-8. Half the 32-bit range leaves room for that growth, so the casts to uint32_t in Build
  // keep scalar offsets intact.
  if (bytes.size() > max_bytes) {
    return Error("yaml: the document is " + std::to_string(bytes.size()) +
                 " bytes long, past the limit of " + std::to_string(max_bytes) + " bytes");
  }
  return YamlBuilder(limits, bytes.size()).Build(bytes);
}

}  // namespace regsecret::kube
