/*
 * Turns the text form of palette images into PixelImageData, and that into resource bytes. Parse
 * reads line by line as a state machine that goes from Outside to Palette to Pixels and returns to
 * Outside at 'end', working on the last image in the list. The key map ties the two halves of an
 * image together: palette lines fill it and pixel rows look up their indices in it. Encode checks
 * nothing itself and relies on the limits Parse enforces.
 */
#include "PixelFile.h"

#include "ByteWriter.h"
#include "CompileError.h"
#include "afx/ResourceFormat.h"

#include <cctype>
#include <map>
#include <sstream>

namespace rc {

namespace {

// The '\r' in the set lets files with Windows line endings parse, since getline removes only the
// '\n'.
std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return std::string();
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Leaves *colour untouched on failure. Six digits are made opaque, so #C0C0C0 gives 0xFFC0C0C0,
// while eight digits carry their own alpha.
bool ParseColour(const std::string& text, uint32_t* colour) {
    if (text == "transparent") {
        *colour = 0;
        return true;
    }
    if (text.size() != 7 && text.size() != 9)
        return false;
    if (text[0] != '#')
        return false;
    uint32_t value = 0;
    for (size_t i = 1; i < text.size(); ++i) {
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        // Lowercasing first lets one subtraction serve both cases: 'C' becomes 'c' and gives 12.
        // At most eight digits get here, so the value fits 32 bits.
        value = value * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    *colour = text.size() == 7 ? (0xFF000000u | value) : value;
    return true;
}

} // namespace

std::vector<PixelImageData> PixelFile::Parse(const std::string& fileName, const std::string& text) {
    enum { Outside, Palette, Pixels } section = Outside;
    std::vector<PixelImageData> images;
    std::map<char, uint8_t> keys;
    bool sawPixels = false;
    std::istringstream in(text);
    std::string raw;
    int line = 0;
    // Captures line by reference, so a message names the line being read, or the last one read
    // once the loop is over.
    auto fail = [&](const std::string& message) { throw CompileError(fileName, line, message); };
    while (std::getline(in, raw)) {
        ++line;
        std::string s = Trim(raw);
        if (s.empty() || s.compare(0, 2, "//") == 0)
            continue;
        if (s.compare(0, 5, "size ") == 0) {
            if (section != Outside)
                fail("'size' inside an image: end the previous one with 'end'");
            PixelImageData image;
            std::istringstream sizes(s.substr(5));
            std::string rest;
            // The read into rest succeeds only if a third word follows, which rejects 'size 16 15
            // 8'.
            if (!(sizes >> image.width >> image.height) || (sizes >> rest) || image.width <= 0 ||
                image.height <= 0 || image.width > 256 || image.height > 256)
                fail("'size' needs a width and a height from 1 to 256");
            images.push_back(image);
            // Keys belong to one image; the next may reuse the same characters for other colours.
            keys.clear();
            sawPixels = false;
            section = Palette;
            continue;
        }
        if (s == "palette") {
            if (section != Palette || !images.back().palette.empty())
                fail("'palette' belongs right after 'size'");
            continue;
        }
        if (s == "pixels") {
            if (section != Palette || images.back().palette.empty())
                fail("'pixels' needs a palette first");
            section = Pixels;
            sawPixels = true;
            continue;
        }
        if (s == "end") {
            if (section != Pixels || !sawPixels)
                fail("'end' without pixels");
            PixelImageData& image = images.back();
            // Rows are added only at full width, so the division is exact: with 'size 16 15', 224
            // indices are reported as 14 rows.
            if (static_cast<int>(image.indices.size()) != image.width * image.height)
                fail("the image has " + std::to_string(image.indices.size() / image.width) +
                     " rows, 'size' says " + std::to_string(image.height));
            section = Outside;
            continue;
        }
        if (section == Palette) {
            if (s.size() < 3 || !std::isspace(static_cast<unsigned char>(s[1])))
                fail("a palette line is a key character and a colour");
            uint32_t colour = 0;
            if (!ParseColour(Trim(s.substr(2)), &colour))
                fail("colours are #RRGGBB, #AARRGGBB or 'transparent'");
            if (keys.count(s[0]))
                fail(std::string("palette key '") + s[0] + "' is defined twice");
            // Must come before the cast below: the 256th colour gets index 255, the largest a
            // uint8_t holds.
            if (images.back().palette.size() == 256)
                fail("a palette holds at most 256 colours");
            keys[s[0]] = static_cast<uint8_t>(images.back().palette.size());
            images.back().palette.push_back(colour);
            continue;
        }
        if (section == Pixels) {
            PixelImageData& image = images.back();
            if (static_cast<int>(s.size()) != image.width)
                fail("a row has " + std::to_string(s.size()) + " pixels, 'size' says " +
                     std::to_string(image.width));
            // Stops at the first surplus row so the message points to it; missing rows can only be
            // noticed at 'end'.
            if (static_cast<int>(image.indices.size()) >= image.width * image.height)
                fail("more rows than 'size' says");
            for (char key : s) {
                auto it = keys.find(key);
                if (it == keys.end())
                    fail(std::string("key '") + key + "' is not in the palette");
                image.indices.push_back(it->second);
            }
            continue;
        }
        fail("expected 'size', found '" + s + "'");
    }
    if (section != Outside)
        fail("the last image has no 'end'");
    if (images.empty())
        fail("no image in the file");
    return images;
}

// The palette count goes ahead of the colours, and the indices follow without a length because
// width times height gives it. Parse's limit of 256 keeps all three counts within 16 bits.
std::vector<uint8_t> PixelFile::Encode(const PixelImageData& image) {
    ByteWriter w;
    w.U32(platform::resfmt::kImageMagic);
    w.U16(static_cast<uint32_t>(image.width));
    w.U16(static_cast<uint32_t>(image.height));
    w.U16(static_cast<uint32_t>(image.palette.size()));
    for (uint32_t colour : image.palette)
        w.U32(colour);
    w.Bytes(image.indices);
    return w.Take();
}

} // namespace rc
