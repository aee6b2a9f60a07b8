/*
 * Builds PNG bytes in memory in two ways. png lets gdk-pixbuf encode a real picture, while hugePng
 * writes the file structure itself and feeds the compressor one row at a time, so it holds a row
 * and the compressed output but not the whole picture. chunk, bigEndian and crc32 supply the
 * framing for the second way.
 */
#include "support/Pictures.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace korvel::test {

namespace {

// The table holds the effect of eight bit steps for each byte value, so the loop needs one lookup
// per byte. The register starts as all ones and is inverted at the end, as PNG requires; the text
// IEND gives AE426082.
std::uint32_t crc32(const std::string& bytes) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Most significant byte first: 30000 is 0x7530 and becomes 00 00 75 30.
std::string bigEndian(std::uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// The length counts the data alone, but the checksum covers type and data.
std::string chunk(const std::string& type, const std::string& data) {
    return bigEndian(std::uint32_t(data.size())) + type + data + bigEndian(crc32(type + data));
}

}  // namespace

std::string png(int width, int height, unsigned rgba) {
    // Without an alpha channel, the lowest byte of rgba has no effect.
    GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    gdk_pixbuf_fill(picture, rgba);
    gchar* buffer = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(picture, &buffer, &size, "png", nullptr, nullptr);
    std::string bytes(buffer, size);
    g_free(buffer);
    g_object_unref(picture);
    return bytes;
}

std::string hugePng(int width, int height) {
    // IHDR: size, bit depth 1, greyscale, deflate, no filter method, no interlace.
    std::string header = bigEndian(width) + bigEndian(height) + std::string{1, 0, 0, 0, 0};
    GZlibCompressor* compressor = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_ZLIB, 9);
    // The width in bits is rounded up to whole bytes: 30000 pixels need 1 + 3750 bytes, 9 pixels
    // need 1 + 2.
    const std::string row(1 + (width + 7) / 8, '\0');  // filter byte "none", then black pixels
    std::string compressed;
    std::vector<char> out(1 << 16);
    // Runs once more than there are rows: at y == height there is no input, and the end flag makes
    // the compressor flush until it reports FINISHED.
    for (int y = 0; y <= height; ++y) {
        const bool last = y == height;
        std::size_t offset = 0;
        // One call may take only part of the row or fill the output buffer, so offset tracks what
        // was consumed.
        for (;;) {
            gsize read = 0, written = 0;
            GError* error = nullptr;
            GConverterResult result =
                g_converter_convert(G_CONVERTER(compressor), last ? nullptr : row.data() + offset,
                                    last ? 0 : row.size() - offset, out.data(), out.size(),
                                    last ? G_CONVERTER_INPUT_AT_END : G_CONVERTER_NO_FLAGS, &read, &written, &error);
            if (result == G_CONVERTER_ERROR) {
                std::string text = error->message;
                g_error_free(error);
                g_object_unref(compressor);
                throw std::runtime_error(text);
            }
            compressed.append(out.data(), written);
            offset += read;
            if (result == G_CONVERTER_FINISHED || (!last && offset == row.size())) break;
        }
    }
    g_object_unref(compressor);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", compressed) + chunk("IEND", "");
}

}  // namespace korvel::test
