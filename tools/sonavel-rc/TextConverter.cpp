/*
 * Wraps one iconv descriptor, opened in the constructor and closed in the destructor, which each
 * ToGbk call reuses.
 */
#include "TextConverter.h"

#include "CompileError.h"

#include <iconv.h>

namespace rc {

TextConverter::TextConverter() {
    iconv_t cd = iconv_open("CP936", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw CompileError("this system's iconv cannot convert UTF-8 to code page 936");
    m_cd = cd;
}

TextConverter::~TextConverter() {
    iconv_close(static_cast<iconv_t>(m_cd));
}

bool TextConverter::ToGbk(const std::string& utf8, std::string* gbk) {
    iconv_t cd = static_cast<iconv_t>(m_cd);
    // Resets the shared descriptor, so a call that failed midway cannot affect this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string in = utf8;
    // GBK needs at most two bytes per character and UTF-8 at least one, so doubling suffices.
    std::string out(in.size() * 2 + 4, '\0');
    char* inPtr = in.data();
    size_t inLeft = in.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1))
        return false;
    if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1))
        return false;
    // Cuts the unused tail; *gbk changes only on success.
    out.resize(out.size() - outLeft);
    gbk->swap(out);
    return true;
}

} // namespace rc
