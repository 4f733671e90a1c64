/*
 * Formats printf-style text the way the Windows C runtime does. VFormat copies literal runs of the
 * format into a Sink and parses each conversion's flags, width, precision and length to choose the
 * argument type it pulls. It then passes the rebuilt conversion text and that single argument to
 * the host's snprintf through PutOne. Sink keeps the vsnprintf contract: it truncates to the
 * buffer but still counts the full length. The string overloads measure with a first pass into an
 * empty Sink, then format into an exactly sized string with a second pass.
 */
#include "platform/Format.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace plat {
namespace {

// Appends to a bounded buffer while counting the full length, as vsnprintf does.
class Sink {
public:
    // out may be null when size is 0; Put and Finish then never write through it.
    Sink(char* out, size_t size) : out_(out), size_(size) {}

    void Put(const char* s, size_t n)
    {
        // Copies only what fits before the byte reserved for the NUL, but len_ always grows by the
        // full n. Example: with size 4, Put of "hello" copies "hel" and leaves len_ at 5.
        if (size_ > 0 && len_ < size_ - 1) {
            const size_t room = size_ - 1 - len_;
            std::memcpy(out_ + len_, s, n < room ? n : room);
        }
        len_ += n;
    }

    int Finish()
    {
        // The NUL goes at len_, or at the last byte after truncation; the returned count is the
        // untruncated length, which is 5 in the example above.
        if (size_ > 0) out_[len_ < size_ ? len_ : size_ - 1] = '\0';
        return static_cast<int>(len_);
    }

private:
    char* out_;
    size_t size_;
    size_t len_ = 0;
};

enum class Length { None, hh, h, l, ll, j, z, t, L };

// Formats one conversion spec [spec, spec+n) with its argument, through vsnprintf-free snprintf calls.
template <class T>
void PutOne(Sink& sink, const char* spec, T value)
{
    // Most conversions fit in 128 bytes. A longer one, such as a wide field width, is formatted a
    // second time into a buffer of the length the first call reported.
    char small[128];
    const int n = std::snprintf(small, sizeof small, spec, value);
    // A negative snprintf result adds nothing to the output.
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof small) {
        sink.Put(small, static_cast<size_t>(n));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), spec, value);
    sink.Put(big.data(), static_cast<size_t>(n));
}

}  // namespace

int VFormat(char* out, size_t size, const char* fmt, va_list ap)
{
    Sink sink(out, size);
    va_list args;
    // Arguments are pulled from a copy, so the caller's ap is not advanced here.
    va_copy(args, ap);
    const char* p = fmt;
    while (*p) {
        if (*p != '%') {
            const char* q = std::strchr(p, '%');
            const size_t n = q ? static_cast<size_t>(q - p) : std::strlen(p);
            sink.Put(p, n);
            p += n;
            continue;
        }
        // start keeps the '%', so spec below holds the whole conversion text.
        const char* start = p++;
        if (*p == '%') {
            sink.Put("%", 1);
            ++p;
            continue;
        }
        while (*p && std::strchr("-+ #0", *p)) ++p;
        if (*p == '*') ++p;
        else while (*p >= '0' && *p <= '9') ++p;
        if (*p == '.') {
            ++p;
            if (*p == '*') ++p;
            else while (*p >= '0' && *p <= '9') ++p;
        }
        Length len = Length::None;
        if (p[0] == 'h' && p[1] == 'h') { len = Length::hh; p += 2; }
        else if (p[0] == 'l' && p[1] == 'l') { len = Length::ll; p += 2; }
        else if (*p == 'h') { len = Length::h; ++p; }
        else if (*p == 'l') { len = Length::l; ++p; }
        else if (*p == 'j') { len = Length::j; ++p; }
        else if (*p == 'z') { len = Length::z; ++p; }
        else if (*p == 't') { len = Length::t; ++p; }
        else if (*p == 'L') { len = Length::L; ++p; }
        else if (p[0] == 'I' && p[1] == '6' && p[2] == '4') { len = Length::ll; p += 3; }
        const char conv = *p;
        // A format that ends inside a conversion drops that partial conversion and stops.
        if (!conv) break;
        ++p;
        std::string spec(start, p);
        // Each '*' takes an int argument, in order, before the conversion's own argument. For
        // example, "%*.*f" with 8 and 2 becomes "%8.2f".
        if (std::strchr(spec.c_str(), '*')) {
            // Star widths are rare in our formats; write them into the conversion text.
            std::string resolved;
            for (char c : spec) {
                if (c == '*') resolved += std::to_string(va_arg(args, int));
                else resolved += c;
            }
            spec = resolved;
        }
        if (len == Length::ll && spec.find("I64") != std::string::npos) {
            spec.replace(spec.find("I64"), 3, "ll");
        }
        switch (conv) {
        case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': case 'c':
            switch (len) {
            case Length::l: PutOne(sink, spec.c_str(), va_arg(args, long)); break;
            case Length::ll: PutOne(sink, spec.c_str(), va_arg(args, long long)); break;
            case Length::j: PutOne(sink, spec.c_str(), va_arg(args, intmax_t)); break;
            case Length::z: PutOne(sink, spec.c_str(), va_arg(args, size_t)); break;
            case Length::t: PutOne(sink, spec.c_str(), va_arg(args, ptrdiff_t)); break;
            // hh, h and no length all read an int, because narrower arguments arrive promoted
            // through the variadic call.
            default: PutOne(sink, spec.c_str(), va_arg(args, int)); break;
            }
            break;
        case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
            if (len == Length::L) PutOne(sink, spec.c_str(), va_arg(args, long double));
            else PutOne(sink, spec.c_str(), va_arg(args, double));
            break;
        case 's':
            PutOne(sink, spec.c_str(), va_arg(args, const char*));
            break;
        case 'p': {
            char hex[17];
            // Writes the pointer as exactly 16 upper-case hex digits, zero-padded. The conversion
            // letter then becomes s so that flags and width still apply: "%20p" becomes "%20s" of
            // that text.
            std::snprintf(hex, sizeof hex, "%016" PRIX64,
                          static_cast<uint64_t>(reinterpret_cast<uintptr_t>(va_arg(args, void*))));
            spec.back() = 's';
            PutOne(sink, spec.c_str(), static_cast<const char*>(hex));
            break;
        }
        default:  // %n and unknown conversions print nothing and take no argument
            break;
        }
    }
    va_end(args);
    return sink.Finish();
}

std::string VFormat(const char* fmt, va_list ap)
{
    va_list probe;
    va_copy(probe, ap);
    // The first pass has no buffer and only measures. It walks its own copy, because one va_list
    // cannot be walked twice.
    const int n = VFormat(nullptr, 0, fmt, probe);
    va_end(probe);
    // The extra byte holds the NUL the second pass writes; resize then drops it.
    std::string s(static_cast<size_t>(n) + 1, '\0');
    VFormat(s.data(), s.size(), fmt, ap);
    s.resize(static_cast<size_t>(n));
    return s;
}

std::string Format(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string s = VFormat(fmt, ap);
    va_end(ap);
    return s;
}

}  // namespace plat
