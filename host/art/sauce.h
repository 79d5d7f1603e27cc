// The metadata record many ANSI art files carry after their end-of-file byte:
// 128 bytes at the very end of the file, starting "SAUCE00" (title, author,
// group, date, the kind of data, its width and height, display flags, font
// name), optionally preceded by a comment block ("COMNT" and 64-byte lines).
// The reader takes nothing on trust: a record is only read from bytes the
// file has, and whatever does not add up is reported.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace host {

inline constexpr size_t sauce_record_size = 128;
inline constexpr size_t sauce_comment_line_size = 64;

struct SauceRecord {
    // Text fields in UTF-8 (stored as CP437), cut at a NUL byte and trailing blanks.
    std::string title, author, group;
    std::string date;  // CCYYMMDD as stored (text)
    uint32_t file_size = 0;
    uint8_t data_type = 0, file_type = 0;
    uint16_t tinfo1 = 0, tinfo2 = 0, tinfo3 = 0, tinfo4 = 0;
    uint8_t comment_lines = 0;  // as the record counts them
    uint8_t flags = 0;
    std::string font;                   // TInfoS: a font name for character data
    std::vector<std::string> comments;  // read only when the whole block is there
};

enum class SauceStatus : uint8_t {
    none,       // no record at the end of the file
    ok,         // a record; notes may still list what is odd about it
    malformed,  // something that starts like a record but cannot be read as one
};

struct SauceInfo {
    SauceStatus status = SauceStatus::none;
    SauceRecord record;               // valid when status is ok
    std::string problem;              // malformed: why it cannot be used
    std::vector<std::string> notes;   // ok: fields that do not add up, a missing comment block
    size_t content_end = 0;           // bytes before the comment block and record (all of them without one)
};

// The most bytes a record and its comment block take at the end of a file
// (255 comment lines), and the byte in front of them: a file's last
// sauce_tail_size bytes are enough to read its record.
inline constexpr size_t sauce_tail_size = sauce_record_size + 5 + 255 * sauce_comment_line_size + 1;

// Looks for a record at the end of a file's bytes. `file` may also be the
// file's last bytes only (at least sauce_tail_size of them, or all), starting
// at `offset`: content_end then counts from the file's start.
SauceInfo read_sauce(std::span<const uint8_t> file, size_t offset = 0);

// Whether a record asks for the blink bit to brighten the background (the
// iCE colour flag of character and binary text data).
bool sauce_bright_backgrounds(const SauceRecord& r);

// The columns a record gives its art (the width of character data, twice the
// file type of binary text), or 0 when it gives none.
unsigned sauce_columns(const SauceRecord& r);
// What the record's flags say of how the art was shown: its letter spacing
// (8- or 9-pixel cells; 0 when they do not say) and whether it was meant for
// a 4:3 screen that stretched 400 lines (dos), for square pixels, or neither.
enum class SauceAspect : uint8_t { unsaid, dos, square };
unsigned sauce_cell_width(const SauceRecord& r);
SauceAspect sauce_aspect(const SauceRecord& r);
// The font name of character and binary text data (empty for other data).
std::string sauce_font_name(const SauceRecord& r);

// The record as text for a person, one field a line, every line indented
// under a first line naming the file ("NAME: SAUCE record", "NAME: no SAUCE
// record", "NAME: malformed SAUCE record: PROBLEM"). Nothing in it is a
// control character: text fields are CP437 glyphs.
std::string describe_sauce(const SauceInfo& info, const std::string& name);

}  // namespace host
