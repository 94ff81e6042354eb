#include "printable.h"

namespace brevold {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// The length of the valid UTF-8 sequence at the start of `s` and its code point; 0 when the
// first byte begins none (a stray continuation byte, an overlong form, a surrogate, a value
// beyond U+10FFFF or a sequence cut short).
std::size_t utf8Sequence(std::string_view s, char32_t& cp)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b0 = byte(0);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF; // the range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0)
            lo = 0xA0;
        else if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0)
            lo = 0x90;
        else if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    if (s.size() < len || byte(1) < lo || byte(1) > hi)
        return 0;
    char32_t value = b0 & (0xFF >> (len + 1));
    for (std::size_t i = 1; i < len; ++i) {
        if (i > 1 && (byte(i) & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    cp = value;
    return len;
}

// Code points past ASCII that change how the text around them is laid out or read.
bool isLayoutControl(char32_t cp)
{
    return (cp >= 0x80 && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
           (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

void appendByteEscape(std::string& out, unsigned char c)
{
    out += "\\x";
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
}

// Appends the character of `len` bytes at the start of `s` (code point `cp`), or its escape.
void appendShown(std::string& out, std::string_view s, std::size_t len, char32_t cp)
{
    if (len == 0) {
        appendByteEscape(out, static_cast<unsigned char>(s[0]));
    } else if (len > 1) {
        if (isLayoutControl(cp)) {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                out.push_back(kHex[(cp >> shift) & 15]);
        } else {
            out.append(s.substr(0, len));
        }
    } else if (cp == '\\') {
        out += "\\\\";
    } else if (cp == '\n') {
        out += "\\n";
    } else if (cp == '\r') {
        out += "\\r";
    } else if (cp == '\t') {
        out += "\\t";
    } else if (cp < 0x20 || cp == 0x7F) {
        appendByteEscape(out, static_cast<unsigned char>(cp));
    } else {
        out.push_back(char(cp));
    }
}

// printableText of the characters of `text` that fit whole within `limit` bytes; sets `cut`
// when some are left.
std::string shownPrefix(std::string_view text, std::size_t limit, bool& cut)
{
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = 0;
        const std::string_view rest = text.substr(pos);
        const std::size_t len = utf8Sequence(rest, cp);
        const std::size_t taken = len == 0 ? 1 : len;
        if (pos + taken > limit)
            break;
        appendShown(out, rest, len, cp);
        pos += taken;
    }
    cut = pos < text.size();
    return out;
}

} // namespace

std::string printableText(std::string_view text)
{
    bool cut = false;
    return shownPrefix(text, text.size(), cut);
}

std::string printableToken(std::string_view token)
{
    constexpr std::size_t kShown = 40;
    bool cut = false;
    std::string out = shownPrefix(token, kShown, cut);
    if (cut)
        out += "...";
    return out;
}

} // namespace brevold
