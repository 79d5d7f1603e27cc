// A binary-mode command's gathered operands as its schema
// (common/binary_commands.h) names them: operand I of the schema, decoded from
// its kind. An index the schema does not have does not compile, nor does one
// of the two cursor operands of a command with a cursor stage (they placed the
// cursor and are no longer in the gathered bytes).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "common/binary_commands.h"
#include "dos/condrv/driver/console_driver.h"

namespace condrv {

// The attribute of a colour pair: 16 x background + foreground in 8 bits, so
// a foreground above 15 carries into the background.
inline constexpr uint8_t colour_pair(uint8_t fg, uint8_t bg) { return static_cast<uint8_t>((bg << 4) + fg); }

template <const auto& command>
class Operands {
    using Schema = std::remove_cvref_t<decltype(command)>;
    static constexpr size_t cursor = command.cursor_bytes();

public:
    explicit Operands(const std::array<uint8_t, gather_capacity>& gathered) : g_(gathered) {}

    // The byte as it was sent.
    template <size_t i>
        requires(i >= cursor && i < Schema::operand_count)
    uint8_t byte() const {
        return g_[i - cursor];
    }
    // Its value.
    template <size_t i>
        requires(i >= cursor && i < Schema::operand_count)
    uint8_t get() const {
        return common::binary::decode(command.operands[i].kind, byte<i>());
    }
    // The attribute of the colour pair at operands fg and bg.
    template <size_t fg, size_t bg>
        requires(fg < Schema::operand_count && bg < Schema::operand_count &&
                 command.operands[fg].kind == common::binary::Kind::colour &&
                 command.operands[bg].kind == common::binary::Kind::colour)
    uint8_t attr() const {
        return colour_pair(get<fg>(), get<bg>());
    }

private:
    const std::array<uint8_t, gather_capacity>& g_;
};

}  // namespace condrv
