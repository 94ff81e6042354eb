#include "logfile.h"

#include "data/files.h"

#include <cerrno>
#include <iconv.h>

namespace {

// An iconv descriptor released with its scope.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter()
    {
        if (valid())
            iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

} // namespace

std::string toWindows1250(const std::string& utf8)
{
    static const char* const kTarget = "WINDOWS-1250//TRANSLIT";
    Converter conv(kTarget, "UTF-8");
    if (!conv.valid())
        return utf8; // no such code page in this C library: keep the bytes rather than lose the log

    std::string out;
    out.reserve(utf8.size());
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char buf[4096];
    while (inLeft > 0) {
        char* o = buf;
        std::size_t oLeft = sizeof buf;
        const std::size_t r = iconv(conv.get(), &in, &inLeft, &o, &oLeft);
        out.append(buf, std::size_t(o - buf));
        if (r == std::size_t(-1) && errno != E2BIG) {
            // A character with no transliteration, or a broken sequence: mark it and go on.
            out.push_back('?');
            ++in;
            --inLeft;
            while (inLeft > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80) {
                ++in;
                --inLeft;
            }
        }
    }
    return out;
}

std::optional<std::string> writeLogFile(const std::string& path, const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }
    const std::string bytes = toWindows1250(text);

    return brevold::writeFileReplacing(path, bytes);
}
