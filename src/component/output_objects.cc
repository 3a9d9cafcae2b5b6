/*
 * Builds the object view of the rows: the constructor groups column positions by converted key,
 * and Get uses those groups to find a row's cell.
 */
#include "component/output_objects.h"

#include <algorithm>

#include "component/unicode.h"

namespace regsecret::component {

std::string ConvertKey(std::string_view key) {
  std::string underscored(key);
  std::replace(underscored.begin(), underscored.end(), ' ', '_');
  return ToLowerString(underscored);
}

ObjectList::ObjectList(const std::vector<std::string>& converted_keys, const std::vector<Row>& rows)
    : rows_(rows) {
  // Keys {"a", "b", "a"} give names {"a", "b"} and positions {{0, 2}, {1}}.
  for (std::size_t pos = 0; pos < converted_keys.size(); ++pos) {
    auto it = std::find(names_.begin(), names_.end(), converted_keys[pos]);
    if (it == names_.end()) {
      names_.push_back(converted_keys[pos]);
      positions_.push_back({pos});
    } else {
      positions_[static_cast<std::size_t>(it - names_.begin())].push_back(pos);
    }
  }
}

const Cell* ObjectList::Get(std::size_t object, std::size_t name) const {
  const Row& row = rows_[object];
  const std::vector<std::size_t>& positions = positions_[name];
  // Searches from the last position back: for positions {0, 2}, a row of two cells falls back to
  // cell 0.
  for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
    if (*it < row.size()) return &row[*it];
  }
  return nullptr;
}

}  // namespace regsecret::component
