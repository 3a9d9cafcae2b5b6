#ifndef REGSECRET_COMPONENT_OUTPUT_OBJECTS_H_
#define REGSECRET_COMPONENT_OUTPUT_OBJECTS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "component/output.h"

namespace regsecret::component {

// The object key of a column key: spaces become "_", then the whole key is
// lower-cased ("Exit Code" -> "exit_code").
std::string ConvertKey(std::string_view key);

// The writer's rows seen as the objects that JSON and YAML encode: object i
// holds, under each converted key, the row's cell at that key's position.
// Cells past the last key are left out, keys past the row's last cell are
// absent, and when two keys convert alike the later cell wins. A view: the
// rows must outlive it.
class ObjectList {
 public:
  ObjectList(const std::vector<std::string>& converted_keys, const std::vector<Row>& rows);

  // The distinct member names, in first-appearance order.
  const std::vector<std::string>& names() const { return names_; }
  std::size_t size() const { return rows_.size(); }
  // The value of member `name` of object `object`, or null when absent.
  const Cell* Get(std::size_t object, std::size_t name) const;

 private:
  std::vector<std::string> names_;
  std::vector<std::vector<std::size_t>> positions_;  // ascending, per name
  const std::vector<Row>& rows_;
};

}  // namespace regsecret::component

#endif  // REGSECRET_COMPONENT_OUTPUT_OBJECTS_H_
