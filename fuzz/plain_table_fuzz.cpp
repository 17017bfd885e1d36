// Feeds arbitrary bytes to the plain table reader, as a table from another
// program or a file that is no table at all would. The first byte is not
// part of the text: it chooses the column read (2 to 5). A table that comes
// back must hold as many times as values, all finite; a refusal must hold
// nothing and name a line no further than the text has.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "record/plain_table.h"

namespace {

void require(bool condition)
{
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t column = 2 + (data[0] & 3);
    const tramilo::PlainTable table = tramilo::readPlainTableText(text, column);
    require(table.x.size() == table.y.size());
    if (!table.ok()) {
        require(table.x.empty());
        require(!tramilo::describeTableProblem(table.problem).empty());
        std::size_t lines = 1;
        for (char c : text) lines += c == '\n';
        require(table.problem.line <= lines);
        require(table.problem.column <= column);
        return 0;
    }
    require(!table.x.empty());
    for (std::size_t i = 0; i < table.x.size(); ++i) require(std::isfinite(table.x[i]) && std::isfinite(table.y[i]));
    return 0;
}
