// UTF-8 to code page 936 (GBK) through iconv, for every text stored in a resource.
#pragma once

#include <string>

namespace rc {

class TextConverter {
public:
    TextConverter();
    ~TextConverter();
    TextConverter(const TextConverter&) = delete;
    TextConverter& operator=(const TextConverter&) = delete;

    // False when the text is not valid UTF-8 or holds a character GBK lacks.
    bool ToGbk(const std::string& utf8, std::string* gbk);

private:
    void* m_cd;
};

} // namespace rc
