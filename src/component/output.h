#ifndef REGSECRET_COMPONENT_OUTPUT_H_
#define REGSECRET_COMPONENT_OUTPUT_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace regsecret::component {

// The name of an output format: "table" (also any unknown value), "listtable",
// "json" or "yaml". Compared exactly.
using OutputType = std::string;

// One cell of a row: a value of one of several types, with the "%v" text form.
class Cell {
 public:
  using List = std::vector<Cell>;
  using Value = std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, List>;

  Cell() : value_(nullptr) {}
  Cell(std::nullptr_t) : value_(nullptr) {}                         // NOLINT
  Cell(bool v) : value_(v) {}                                       // NOLINT
  Cell(int v) : value_(static_cast<std::int64_t>(v)) {}             // NOLINT
  Cell(std::int64_t v) : value_(v) {}                               // NOLINT
  Cell(double v) : value_(v) {}                                     // NOLINT
  Cell(std::string v) : value_(std::move(v)) {}                     // NOLINT
  Cell(const char* v) : value_(std::string(v)) {}                   // NOLINT
  Cell(List v) : value_(std::move(v)) {}                            // NOLINT

  const Value& value() const { return value_; }
  // The "%v" form: strings unchanged, integers in decimal, true/false,
  // "<nil>", shortest round-trip floats, lists as "[a b]".
  std::string Text() const;

 private:
  Value value_;
};

using Row = std::vector<Cell>;

// The writer's record. The spinner writer embeds it and renders through it.
struct outputwriter {
  std::ostream* out = nullptr;
  std::vector<std::string> keys;
  std::vector<std::string> dynamicKeys;
  std::vector<Row> values;
  OutputType outputFormat;
  bool autoStringifyFields = false;
};

using OutputWriterOption = std::function<void(outputwriter&)>;

// Collects rows of cells under keys and renders them as a table, a list
// table, JSON or YAML. Not safe across threads.
class OutputWriter {
 public:
  virtual ~OutputWriter() = default;
  virtual void AddRow(Row cells) = 0;
  virtual void MarkDynamicKeys(std::vector<std::string> keys) = 0;
  virtual void Render() = 0;
  virtual void SetKeys(std::vector<std::string> keys) = 0;
};

std::unique_ptr<OutputWriter> NewOutputWriterWithOptions(std::ostream& out, OutputType output_format,
                                                         std::vector<OutputWriterOption> options,
                                                         std::vector<std::string> keys);

// Appends a row to the record (a copy; stringified when the record asks).
void AddRowTo(outputwriter& writer, Row cells);
// Renders every row of the record in its format to its stream.
void RenderTo(outputwriter& writer);

}  // namespace regsecret::component

#endif  // REGSECRET_COMPONENT_OUTPUT_H_
