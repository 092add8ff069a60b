// Wide-text formatting for run-log messages and formed file names, bounded by the buffer
// and free of the heap: %s (wide or 8-bit text by the argument's kind, null -> "(null)"),
// %d %u %x %X with an optional '0' flag and width, and %%. Anything else after a '%' is
// copied as it stands. Values are taken in order; a conversion without a value left is
// copied as it stands too.
#include "text/text_format.h"

#include <cstdlib>

namespace {

// Writes into out[0..size-1) and counts every character, written or not.
struct Sink {
    kchar* out;
    size_t size;
    size_t length;

    void put(kchar c) {
        if (length + 1 < size) out[length] = c;
        ++length;
    }
    void repeat(kchar c, size_t n) {
        for (size_t i = 0; i < n; ++i) put(c);
    }
    // n characters at once: what fits is copied, all are counted.
    void putRun(const kchar* text, size_t n) {
        const size_t room = length + 1 < size ? size - 1 - length : 0;
        const size_t kept = n < room ? n : room;
        for (size_t i = 0; i < kept; ++i) out[length + i] = text[i];
        length += n;
    }
};

constexpr size_t kLongestWidth = 4096;  // a wider field is taken as this wide

void putWide(Sink& sink, const kchar* text, size_t width) {
    const size_t length = textLength(text);
    if (width > length) sink.repeat(' ', width - length);
    sink.putRun(text, length);
}

void putNarrow(Sink& sink, const char* text, size_t width) {
    size_t length = 0;
    while (text[length]) ++length;
    if (width > length) sink.repeat(' ', width - length);
    for (size_t i = 0; i < length; ++i) sink.put(kchar(static_cast<unsigned char>(text[i])));
}

void putNumber(Sink& sink, uint32_t magnitude, bool negative, unsigned base, bool upper,
               bool zeroPad, size_t width) {
    const char* digitsOf = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    kchar digits[32];
    size_t n = 0;
    do {
        digits[n++] = kchar(digitsOf[magnitude % base]);
        magnitude /= base;
    } while (magnitude != 0);
    const size_t length = n + (negative ? 1 : 0);
    const size_t pad = width > length ? width - length : 0;
    if (!zeroPad) sink.repeat(' ', pad);
    if (negative) sink.put('-');
    if (zeroPad) sink.repeat('0', pad);
    while (n > 0) sink.put(digits[--n]);
}

// The 32-bit value of a number argument (a text argument counts as 0).
uint32_t bitsOf(const FormatArg& arg) {
    if (arg.kind == FormatArg::kSigned) return uint32_t(arg.number);
    if (arg.kind == FormatArg::kUnsigned) return arg.unsignedNumber;
    return 0;
}

void putArgument(Sink& sink, kchar conversion, const FormatArg& arg, bool zeroPad,
                 size_t width) {
    const bool isText = arg.kind == FormatArg::kWide || arg.kind == FormatArg::kNarrow;
    if (conversion == 's' || isText) {
        // A text always prints as a text, whatever the conversion asked for.
        if (arg.kind == FormatArg::kWide && arg.wide) {
            putWide(sink, arg.wide, width);
        } else if (arg.kind == FormatArg::kNarrow && arg.narrow) {
            putNarrow(sink, arg.narrow, width);
        } else if (isText) {
            putNarrow(sink, "(null)", width);
        } else if (arg.kind == FormatArg::kSigned) {
            putNumber(sink, arg.number < 0 ? 0u - uint32_t(arg.number) : uint32_t(arg.number),
                      arg.number < 0, 10, false, false, width);
        } else {
            putNumber(sink, arg.unsignedNumber, false, 10, false, false, width);
        }
        return;
    }
    const uint32_t bits = bitsOf(arg);
    switch (conversion) {
    case 'd': {
        const bool negative = int32_t(bits) < 0;
        putNumber(sink, negative ? 0u - bits : bits, negative, 10, false, zeroPad, width);
        break;
    }
    case 'u':
        putNumber(sink, bits, false, 10, false, zeroPad, width);
        break;
    case 'x':
        putNumber(sink, bits, false, 16, false, zeroPad, width);
        break;
    default:  // 'X'
        putNumber(sink, bits, false, 16, true, zeroPad, width);
        break;
    }
}

}  // namespace

size_t formatTextList(kchar* out, size_t size, const kchar* format,
                      std::initializer_list<FormatArg> args) {
    Sink sink{out, out ? size : 0, 0};
    const FormatArg* next = args.begin();
    for (size_t i = 0; format && format[i];) {
        if (format[i] != '%') {
            size_t end = i + 1;
            while (format[end] && format[end] != '%') ++end;
            sink.putRun(format + i, end - i);
            i = end;
            continue;
        }
        if (format[i + 1] == '%') {
            sink.put('%');
            i += 2;
            continue;
        }
        size_t j = i + 1;
        const bool zeroPad = format[j] == '0';
        if (zeroPad) ++j;
        size_t width = 0;
        while (format[j] >= '0' && format[j] <= '9') {
            width = width * 10 + size_t(format[j] - '0');
            if (width > kLongestWidth) width = kLongestWidth;
            ++j;
        }
        const kchar c = format[j];
        const bool known = c == 's' || c == 'd' || c == 'u' || c == 'x' || c == 'X';
        if (!known || next == args.end()) {
            // Copied as it stands, up to the character that ended it (none at the end).
            while (i < j) sink.put(format[i++]);
            continue;
        }
        putArgument(sink, c, *next++, zeroPad, width);
        i = j + 1;
    }
    if (sink.size > 0) out[sink.length < sink.size ? sink.length : sink.size - 1] = 0;
    return sink.length;
}

void appendTextList(KString& out, const kchar* format, std::initializer_list<FormatArg> args) {
    kchar small[256];
    const size_t length = formatTextList(small, sizeof small / sizeof small[0], format, args);
    if (length < sizeof small / sizeof small[0]) {
        out.append(small, length);
        return;
    }
    const size_t start = out.size();
    out.resize(start + length);
    // Room for the terminator too: the string's own, which gets the value it already has.
    formatTextList(&out[start], length + 1, format, args);
}

size_t narrowForOutput(const kchar* text, size_t length, char* out) {
    for (size_t i = 0; i < length; ++i) {
        const uint32_t c = uint32_t(text[i]);
        out[i] = c < 256 ? char(static_cast<unsigned char>(c)) : '?';
    }
    return length;
}

size_t widenBytes(const char* text, kchar* out, size_t size) {
    size_t length = 0;
    if (text)
        while (text[length]) ++length;
    if (out && size > 0) {
        const size_t kept = length < size ? length : size - 1;
        for (size_t i = 0; i < kept; ++i) out[i] = kchar(static_cast<unsigned char>(text[i]));
        out[kept] = 0;
    }
    return length;
}
