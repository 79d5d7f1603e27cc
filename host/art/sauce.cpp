// Layout of the record (little-endian numbers):
//   0 "SAUCE"  5 version "00"  7 title[35]  42 author[20]  62 group[20]
//   82 date[8] CCYYMMDD  90 file size (4)  94 data type  95 file type
//   96 TInfo1..4 (2 each)  104 comment lines  105 flags  106 TInfoS[22]
// and the comment block in front of it: "COMNT", then 64 bytes a line.
#include "host/art/sauce.h"

#include <algorithm>
#include <cstring>

#include "host/text/cp437.h"

namespace host {

namespace {

constexpr char record_id[] = "SAUCE";
constexpr char version_00[] = "00";
constexpr char comment_id[] = "COMNT";
// Comparisons use this length, so the terminating NUL of the literals is never matched against
// file bytes.
constexpr size_t id_size = 5;

// The values are those stored in byte 94 of the record and also index the table in data_type_name,
// so the order of both must agree.
enum DataType : uint8_t { none = 0, character = 1, bitmap = 2, vector = 3, audio = 4, binary_text = 5, xbin = 6,
                          archive = 7, executable = 8 };

// Character data whose flags and TInfo1/TInfo2 (width, lines) mean something.
bool has_text_geometry(uint8_t data_type, uint8_t file_type) {
    // Leaves out 3, 6 and 7 (RIP script, HTML, source), whose TInfo1 is not taken as a column
    // count.
    return data_type == character && (file_type <= 2 || file_type == 4 || file_type == 5 || file_type == 8);
}
// Narrower than has_text_geometry: PCBoard, Avatar and TundraDraw have a width, but their flag
// byte is ignored.
bool has_flags(uint8_t data_type, uint8_t file_type) {
    return (data_type == character && file_type <= 2) || data_type == binary_text;
}

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// The top byte is widened to unsigned first; shifted as an int, a value of 0x80 or more would
// reach the sign bit.
uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }

// A character field: CP437 up to a NUL (a C string written into the field), trailing blanks cut.
std::string text_field(const uint8_t* p, size_t size) {
    // Without a NUL the search ends at p + size, so a completely filled field is taken whole and
    // nothing past it is read.
    size_t n = std::find(p, p + size, 0) - p;
    while (n > 0 && p[n - 1] == ' ') --n;
    std::string out;
    // One stored byte can become several UTF-8 bytes, so the result may be longer than the field.
    for (size_t i = 0; i < n; ++i) out += cp437_utf8(p[i]);
    return out;
}

const char* data_type_name(uint8_t t) {
    static const char* const names[] = {"none",        "character", "bitmap",  "vector",    "audio",
                                        "binary text", "XBin",      "archive", "executable"};
    // A null result means the number is unknown; callers test for it before using the name.
    return t < std::size(names) ? names[t] : nullptr;
}

const char* character_type_name(uint8_t t) {
    static const char* const names[] = {"ASCII", "ANSi", "ANSiMation", "RIP script", "PCBoard",
                                        "Avatar", "HTML", "source",     "TundraDraw"};
    return t < std::size(names) ? names[t] : nullptr;
}

bool digits(const std::string& s) {
    // True for an empty string as well, so readable_date checks the length first.
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The date as YYYY-MM-DD when it is a plausible CCYYMMDD, else empty.
std::string readable_date(const std::string& d) {
    // Having only digits here is what keeps the std::stoi calls below from throwing.
    if (d.size() != 8 || !digits(d)) return "";
    int month = std::stoi(d.substr(4, 2)), day = std::stoi(d.substr(6, 2));
    // The day is not checked against the month: 19960231 passes and reads 1996-02-31.
    if (month < 1 || month > 12 || day < 1 || day > 31) return "";
    return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2);
}

}  // namespace

SauceInfo read_sauce(std::span<const uint8_t> file, size_t offset) {
    SauceInfo info;
    const size_t size = file.size();
    // Everything counts as content until a record is accepted; the early returns for none and
    // malformed keep this value.
    info.content_end = offset + size;
    // The size test must come first, or the subtraction would wrap on a file shorter than a
    // record.
    if (size < sauce_record_size || std::memcmp(file.data() + size - sauce_record_size, record_id, id_size) != 0) {
        // No record where one belongs; but the start of one cut short is reported.
        size_t tail = std::min(size, sauce_record_size - 1);
        // A record missing even one byte starts within the last 127. If its last 28 bytes are
        // gone, at is 27 and the problem reads 100 of 128 bytes.
        std::string_view end(reinterpret_cast<const char*>(file.data()) + size - tail, tail);
        size_t at = end.find("SAUCE00");
        if (at != std::string_view::npos) {
            info.status = SauceStatus::malformed;
            info.problem = "truncated: " + std::to_string(tail - at) + " of " + std::to_string(sauce_record_size) +
                           " bytes";
        }
        return info;
    }
    const uint8_t* r = file.data() + size - sauce_record_size;
    if (std::memcmp(r + id_size, version_00, 2) != 0) {
        info.status = SauceStatus::malformed;
        // text_field turns control bytes in the version into printable glyphs for the message.
        info.problem = "unknown version \"" + text_field(r + id_size, 2) + "\" (00 expected)";
        return info;
    }
    // From here the status stays ok: later inconsistencies only add notes.
    info.status = SauceStatus::ok;
    SauceRecord& s = info.record;
    s.title = text_field(r + 7, 35);
    s.author = text_field(r + 42, 20);
    s.group = text_field(r + 62, 20);
    s.date = text_field(r + 82, 8);
    s.file_size = le32(r + 90);
    s.data_type = r[94];
    s.file_type = r[95];
    s.tinfo1 = le16(r + 96);
    s.tinfo2 = le16(r + 98);
    s.tinfo3 = le16(r + 100);
    s.tinfo4 = le16(r + 102);
    s.comment_lines = r[104];
    s.flags = r[105];
    s.font = text_field(r + 106, 22);

    size_t before = size - sauce_record_size;  // bytes of `file` in front of the record
    info.content_end = offset + before;
    if (s.comment_lines > 0) {
        // Two comment lines make a block of 5 + 2 * 64 = 133 bytes; the largest count, 255, makes
        // 16325.
        const size_t block = id_size + size_t{s.comment_lines} * sauce_comment_line_size;
        // Guards the subtraction before - block in the branches below, which would otherwise point
        // in front of the buffer.
        if (block > before) {
            info.notes.push_back("the record counts " + std::to_string(s.comment_lines) + " comment lines (" +
                                 std::to_string(block) + " bytes) but only " + std::to_string(offset + before) +
                                 " bytes come before it; comments not read");
        } else if (std::memcmp(file.data() + before - block, comment_id, id_size) != 0) {
            info.notes.push_back("the record counts " + std::to_string(s.comment_lines) +
                                 " comment lines but no comment block (COMNT) comes before it; comments not read");
        } else {
            const uint8_t* line = file.data() + before - block + id_size;
            for (unsigned i = 0; i < s.comment_lines; ++i, line += sauce_comment_line_size)
                s.comments.push_back(text_field(line, sauce_comment_line_size));
            // Moved back only once the block's id has been found. When the comments cannot be
            // read, content ends right before the record, so the bytes there stay part of the art.
            info.content_end = offset + before - block;
        }
    }
    // What the file size should count: the data in front, with or without its end-of-file byte.
    size_t data = info.content_end;
    // content_end counts from the start of the file, while the span may hold just its tail, so
    // offset comes off before indexing.
    size_t local = data - offset;  // where the data ends in `file`
    // With 1000 bytes of art and an end-of-file byte, data is 1001 and both 1001 and 1000 are
    // accepted. The byte itself stays inside content_end.
    size_t data_without_eof = local > 0 && file[local - 1] == 0x1A ? data - 1 : data;
    // A stored size of 0 is taken as not given and draws no note.
    if (s.file_size != 0 && s.file_size != data && s.file_size != data_without_eof)
        info.notes.push_back("file size " + std::to_string(s.file_size) + " does not match the " +
                             std::to_string(data_without_eof) + " bytes of data in front of the record");
    if (!s.date.empty() && readable_date(s.date).empty()) info.notes.push_back("date \"" + s.date + "\" is not CCYYMMDD");
    if (!data_type_name(s.data_type)) info.notes.push_back("unknown data type " + std::to_string(s.data_type));
    else if (s.data_type == character && !character_type_name(s.file_type))
        info.notes.push_back("unknown character file type " + std::to_string(s.file_type));
    // Flags are judged just for the data that defines them; elsewhere the byte may hold anything
    // without a note.
    if (has_flags(s.data_type, s.file_type)) {
        if ((s.flags & 0x06) == 0x06) info.notes.push_back("letter spacing bits are 11, which no value uses");
        if ((s.flags & 0x18) == 0x18) info.notes.push_back("aspect ratio bits are 11, which no value uses");
        if (s.flags & 0xE0) info.notes.push_back("reserved flag bits are set");
    }
    return info;
}

bool sauce_bright_backgrounds(const SauceRecord& r) { return has_flags(r.data_type, r.file_type) && (r.flags & 1); }

unsigned sauce_columns(const SauceRecord& r) {
    if (has_text_geometry(r.data_type, r.file_type)) return r.tinfo1;
    // A file type of 80 gives 160 columns. One byte limits the width to even numbers up to 510.
    if (r.data_type == binary_text) return unsigned{r.file_type} * 2;
    return 0;
}

unsigned sauce_cell_width(const SauceRecord& r) {
    if (!has_flags(r.data_type, r.file_type)) return 0;
    // Bits 1 and 2 hold the spacing: flags of 0x04 give 2, which means 9 pixels. Both 0 and the
    // unused 3 come back as 0.
    const unsigned spacing = (r.flags >> 1) & 3;
    return spacing == 1 ? 8 : spacing == 2 ? 9 : 0;
}

SauceAspect sauce_aspect(const SauceRecord& r) {
    if (!has_flags(r.data_type, r.file_type)) return SauceAspect::unsaid;
    // Bits 3 and 4 hold the aspect: 0x08 gives dos and 0x10 gives square, while 0 and 3 are
    // unsaid.
    const unsigned aspect = (r.flags >> 3) & 3;
    return aspect == 1 ? SauceAspect::dos : aspect == 2 ? SauceAspect::square : SauceAspect::unsaid;
}

std::string sauce_font_name(const SauceRecord& r) { return r.data_type <= binary_text ? r.font : std::string(); }

std::string describe_sauce(const SauceInfo& info, const std::string& name) {
    if (info.status == SauceStatus::none) return name + ": no SAUCE record\n";
    if (info.status == SauceStatus::malformed) return name + ": malformed SAUCE record: " + info.problem + "\n";
    const SauceRecord& s = info.record;
    std::string out = name + ": SAUCE record\n";
    auto line = [&](const char* field, const std::string& value) {
        out += "  ";
        out += field;
        out += ':';
        // Pads so that values line up in one column. A field name must not exceed 11 characters,
        // or the unsigned count would wrap; the longest used here has 9.
        out.append(11 - std::strlen(field), ' ');
        out += value;
        out += '\n';
    };
    line("title", s.title);
    line("author", s.author);
    line("group", s.group);
    std::string date = readable_date(s.date);
    // A date that is not plausible is printed as stored, and read_sauce has already added a note
    // about it.
    line("date", date.empty() ? s.date : date);
    line("file size", std::to_string(s.file_size) + " bytes");
    std::string type = data_type_name(s.data_type) ? data_type_name(s.data_type) : std::to_string(s.data_type);
    if (s.data_type == character) {
        const char* ft = character_type_name(s.file_type);
        // An unknown file type is printed by number, so the line still tells what the record
        // holds.
        type += std::string(", ") + (ft ? ft : "file type " + std::to_string(s.file_type));
    } else if (s.data_type != binary_text) {
        type += ", file type " + std::to_string(s.file_type);
    }
    line("data type", type);
    if (has_text_geometry(s.data_type, s.file_type)) {
        line("width", std::to_string(s.tinfo1) + " columns");
        line("lines", std::to_string(s.tinfo2));
    } else if (s.data_type == binary_text) {
        line("width", std::to_string(unsigned{s.file_type} * 2) + " columns");
    } else if (s.data_type == xbin || s.data_type == bitmap) {
        line("width", std::to_string(s.tinfo1));
        line("height", std::to_string(s.tinfo2));
    }
    if (has_flags(s.data_type, s.file_type)) {
        std::string flags = s.flags & 1 ? "iCE colours (the blink bit brightens the background)" : "blinking";
        // Indexed by the two-bit value, so all four entries are needed; 0 and the unused 3 add
        // nothing to the line.
        static const char* const spacing[] = {"", ", 8-pixel font", ", 9-pixel font", ""};
        static const char* const aspect[] = {"", ", stretched for a legacy screen", ", square pixels", ""};
        flags += spacing[(s.flags >> 1) & 3];
        flags += aspect[(s.flags >> 3) & 3];
        line("flags", flags);
    }
    if (!s.font.empty() && s.data_type <= binary_text) line("font", s.font);
    for (const std::string& c : s.comments) line("comment", c);
    // Notes come last, after the fields they question.
    for (const std::string& n : info.notes) line("note", n);
    return out;
}

}  // namespace host
