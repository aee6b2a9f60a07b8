#pragma once

// Pictures and documents: the generated seed media and the checks and
// thumbnails of uploaded files.

#include <string>
#include <vector>

namespace korvel::sandbox {

// A square avatar (PNG) with the initials on a coloured ground.
std::string renderAvatar(const std::string& initials, unsigned rgb, int size = 128);

// A landscape-like picture (PNG) with a caption.
std::string renderPicture(const std::string& caption, unsigned rgbTop, unsigned rgbBottom, int width, int height);

// A one-page PDF with a title and lines of text.
std::string renderPdf(const std::string& title, const std::vector<std::string>& lines);

struct ImageInfo {
    bool image = false;  // the bytes decode as a picture within the size limits
    int width = 0;
    int height = 0;
    std::string contentType;   // of the original
    std::string thumbnailPng;  // at most `thumbnailEdge` on its longer side
};

inline constexpr int thumbnailEdge = 320;

// Decodes the bytes with GdkPixbuf; anything it cannot read (or that is larger
// than 12000 pixels on a side) is not an image.
ImageInfo inspectImage(const std::string& bytes);

// A content type for a non-image file from its name and bytes.
std::string guessContentType(const std::string& filename, const std::string& bytes);

}  // namespace korvel::sandbox
