// libFuzzer target: the readers of image files of cells. The first byte
// picks the kind (low two bits) and a BinaryText width (the rest); the
// others are the file. A reader never reads outside the file, gives an
// image whose cells fill its width and height within the limit (and a font
// of whole glyphs), or says why not in one line naming the kind.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz/broken.h"
#include "host/art/cell_images.h"

using fuzz::broken;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const host::ImageKind kinds[] = {host::ImageKind::binary_text, host::ImageKind::xbin,
                                            host::ImageKind::artworx, host::ImageKind::icedraw};
    const host::ImageKind kind = kinds[data[0] & 3];
    const unsigned width = data[0] >> 2;  // 0: the default, 160
    host::CellImage image;
    std::string error;
    if (host::read_cell_image(kind, std::span(data + 1, size - 1), width, image, error)) {
        if (image.width == 0 || image.height == 0) broken("an image without cells");
        if (image.cells.size() != size_t{image.width} * image.height) broken("cells do not fill the image");
        if (image.cells.size() > host::max_image_cells) broken("more cells than the limit");
        if (image.font && image.font->glyphs.size() != 256 * size_t{image.font->height}) broken("a font of part glyphs");
        if (!error.empty()) broken("an error with an image");
    } else {
        const std::string prefix = std::string(host::image_kind_name(kind)) + ": ";
        if (error.rfind(prefix, 0) != 0 || error.size() == prefix.size()) broken("a failure without its reason");
        if (error.find('\n') != std::string::npos) broken("a reason of more than one line");
        if (!image.cells.empty()) broken("cells left from a failed read");
    }
    return 0;
}
