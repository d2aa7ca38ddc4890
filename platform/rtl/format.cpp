#include "format.h"
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>
#include "exceptions.h"

namespace qmt::rtl {

TFormatSettings TFormatSettings::Create() { return DefaultFormatSettings(); }

const TFormatSettings& DefaultFormatSettings() {
    static const TFormatSettings settings;
    return settings;
}

// --- TVarRec

bool TVarRec::IsString() const {
    switch (VType) {
        case vtChar:
        case vtWideChar:
        case vtPChar:
        case vtPWideChar:
        case vtAnsiString:
        case vtUnicodeString: return true;
        default: return false;
    }
}

UString TVarRec::AsString() const {
    switch (VType) {
        case vtChar: return Utf8ToUtf16(std::string_view(&VChar, 1));
        case vtWideChar: return UString(1, VWideChar);
        case vtPChar:
        case vtAnsiString: return VPChar ? Utf8ToUtf16(std::string_view(VPChar, VLength)) : UString();
        case vtPWideChar:
        case vtUnicodeString: return VPWideChar ? UString(VPWideChar, VLength) : UString();
        default: return UString();
    }
}

namespace {

// --- Decimal digits of a double

// |value| = 0.Digits x 10^Exponent; Digits has no trailing zeros and is empty
// for zero (then Exponent is 0).
struct TFloatDigits {
    bool Negative = false;
    int32_t Exponent = 0;
    std::string Digits;
};

// All significant digits of a >= 0 written with `precision` digits after the
// first (to_chars rounds correctly; 766 gives the exact expansion of any double).
void ScientificDigits(double a, int precision, std::string& digits, int32_t& exponent) {
    char buf[800];
    auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, precision);
    const char* p = buf;
    digits.clear();
    while (p < res.ptr && *p != 'e') {
        if (*p != '.') digits.push_back(*p);
        ++p;
    }
    int32_t e = 0;
    if (p < res.ptr) std::from_chars(p + 1 + (p[1] == '+'), res.ptr, e);
    exponent = e + 1;
}

// Delphi's FloatToDecimal: at most `precision` significant digits and at most
// `decimals` digits after the decimal point, rounded half away from zero on
// the exact value of the double.
TFloatDigits FloatToDecimal(double value, int32_t precision, int32_t decimals) {
    TFloatDigits r;
    double a = std::fabs(value);
    if (a == 0 || !std::isfinite(a)) return r;
    std::string d;
    int32_t e = 0;
    // 40 correctly rounded digits decide the rounding unless the digits past
    // the cut read exactly 5000...: only then is the exact expansion needed.
    constexpr int kQuickDigits = 40;
    ScientificDigits(a, kQuickDigits - 1, d, e);
    auto keepCount = [&] { return std::min<int64_t>(precision, int64_t(e) + decimals); };
    int64_t k = keepCount();
    bool exact = k > kQuickDigits - 20;
    if (!exact && k >= 0 && d[static_cast<size_t>(k)] == '5')
        exact = d.find_first_not_of('0', static_cast<size_t>(k) + 1) == std::string::npos;
    if (exact) {
        ScientificDigits(a, 766, d, e);
        k = keepCount();
    }
    if (k < 0) return r;
    size_t keep = static_cast<size_t>(k);
    bool up = keep < d.size() && d[keep] >= '5';
    if (keep < d.size()) d.resize(keep);
    if (up) {
        size_t i = d.size();
        while (i > 0 && d[i - 1] == '9') d[--i] = '0';
        if (i == 0) {
            d.insert(d.begin(), '1');
            d.resize(std::max<size_t>(keep, 1));
            ++e;
        } else {
            ++d[i - 1];
        }
    }
    while (!d.empty() && d.back() == '0') d.pop_back();
    if (d.empty()) return r;
    r.Negative = std::signbit(value);
    r.Exponent = e;
    r.Digits = std::move(d);
    return r;
}

void AppendAscii(UString& out, std::string_view s) {
    for (char c : s) out.push_back(static_cast<UChar>(c));
}

char DigitAt(const std::string& d, int64_t j) {
    return j >= 0 && j < static_cast<int64_t>(d.size()) ? d[static_cast<size_t>(j)] : '0';
}

void AppendExponent(UString& out, int32_t exponent, bool plusSign, int32_t minDigits) {
    if (exponent < 0)
        out.push_back(u'-');
    else if (plusSign)
        out.push_back(u'+');
    UString num = UIntToStr(static_cast<uint64_t>(std::abs(int64_t(exponent))));
    if (static_cast<int32_t>(num.size()) < minDigits) out.append(static_cast<size_t>(minDigits) - num.size(), u'0');
    out += num;
}

UString SpecialValue(double value) {
    if (std::isnan(value)) return u"NAN";
    return value > 0 ? u"INF" : u"-INF";
}

UString FormatGeneral(const TFloatDigits& r, int32_t precision, int32_t expDigits, const TFormatSettings& fs) {
    if (r.Digits.empty()) return u"0";
    UString out;
    if (r.Negative) out.push_back(u'-');
    const std::string& d = r.Digits;
    int32_t e = r.Exponent;
    if (e > precision || e < -3) {
        out.push_back(static_cast<UChar>(d[0]));
        if (d.size() > 1) {
            out.push_back(fs.DecimalSeparator);
            AppendAscii(out, std::string_view(d).substr(1));
        }
        out.push_back(u'E');
        AppendExponent(out, e - 1, false, expDigits);
        return out;
    }
    if (e <= 0) {
        out.push_back(u'0');
        out.push_back(fs.DecimalSeparator);
        out.append(static_cast<size_t>(-e), u'0');
        AppendAscii(out, d);
        return out;
    }
    for (int32_t j = 0; j < e; ++j) out.push_back(static_cast<UChar>(DigitAt(d, j)));
    if (static_cast<int32_t>(d.size()) > e) {
        out.push_back(fs.DecimalSeparator);
        AppendAscii(out, std::string_view(d).substr(static_cast<size_t>(e)));
    }
    return out;
}

UString FormatExponent(const TFloatDigits& r, int32_t precision, int32_t expDigits, const TFormatSettings& fs) {
    UString out;
    if (r.Negative) out.push_back(u'-');
    out.push_back(static_cast<UChar>(DigitAt(r.Digits, 0)));
    if (precision > 1) {
        out.push_back(fs.DecimalSeparator);
        for (int32_t j = 1; j < precision; ++j) out.push_back(static_cast<UChar>(DigitAt(r.Digits, j)));
    }
    out.push_back(u'E');
    AppendExponent(out, r.Digits.empty() ? 0 : r.Exponent - 1, true, expDigits);
    return out;
}

// Integer digits, with thousand separators when `separator` is not 0.
UString IntegerPart(const TFloatDigits& r, UChar separator) {
    UString out;
    int32_t e = r.Exponent;
    if (r.Digits.empty() || e <= 0) return u"0";
    for (int32_t q = e; q >= 1; --q) {
        out.push_back(static_cast<UChar>(DigitAt(r.Digits, e - q)));
        if (separator && q > 1 && (q - 1) % 3 == 0) out.push_back(separator);
    }
    return out;
}

UString FractionPart(const TFloatDigits& r, int32_t decimals, const TFormatSettings& fs) {
    UString out;
    if (decimals <= 0) return out;
    out.push_back(fs.DecimalSeparator);
    for (int32_t k = 0; k < decimals; ++k)
        out.push_back(r.Digits.empty() ? u'0' : static_cast<UChar>(DigitAt(r.Digits, int64_t(r.Exponent) + k)));
    return out;
}

UString Currency(const UString& number, bool negative, const TFormatSettings& fs) {
    const UString& c = fs.CurrencyString;
    if (!negative) {
        switch (fs.CurrencyFormat) {
            case 1: return number + c;
            case 2: return c + u" " + number;
            case 3: return number + u" " + c;
            default: return c + number;
        }
    }
    switch (fs.NegCurrFormat) {
        case 1: return u"-" + c + number;
        case 2: return c + u"-" + number;
        case 3: return c + number + u"-";
        case 4: return u"(" + number + c + u")";
        case 5: return u"-" + number + c;
        case 6: return number + u"-" + c;
        case 7: return number + c + u"-";
        case 8: return u"-" + number + u" " + c;
        case 9: return u"-" + c + u" " + number;
        case 10: return number + u" " + c + u"-";
        case 11: return c + u" " + number + u"-";
        case 12: return c + u" -" + number;
        case 13: return number + u"- " + c;
        case 14: return u"(" + c + u" " + number + u")";
        case 15: return u"(" + number + u" " + c + u")";
        default: return u"(" + c + number + u")";
    }
}

}  // namespace

// --- FloatToStr / FloatToStrF

UString FloatToStrF(double value, TFloatFormat format, int32_t precision, int32_t digits,
                    const TFormatSettings& fs) {
    if (!std::isfinite(value)) return SpecialValue(value);
    precision = std::clamp(precision, 1, 18);
    switch (format) {
        case ffExponent:
            return FormatExponent(FloatToDecimal(value, precision, 9999), precision, std::clamp(digits, 0, 4), fs);
        case ffFixed:
        case ffNumber:
        case ffCurrency: {
            digits = std::clamp(digits, 0, 18);
            TFloatDigits r = FloatToDecimal(value, precision, digits);
            // More integer digits than the precision holds: general format.
            if (r.Exponent > precision) return FormatGeneral(FloatToDecimal(value, precision, 9999), precision, 0, fs);
            UString number = IntegerPart(r, format == ffFixed ? UChar(0) : fs.ThousandSeparator) +
                             FractionPart(r, digits, fs);
            if (format == ffCurrency) return Currency(number, r.Negative, fs);
            return r.Negative ? u"-" + number : number;
        }
        default:
            return FormatGeneral(FloatToDecimal(value, precision, 9999), precision, std::clamp(digits, 0, 4), fs);
    }
}

UString FloatToStrF(double value, TFloatFormat format, int32_t precision, int32_t digits) {
    return FloatToStrF(value, format, precision, digits, DefaultFormatSettings());
}

UString FloatToStr(double value, const TFormatSettings& fs) { return FloatToStrF(value, ffGeneral, 15, 0, fs); }

UString FloatToStr(double value) { return FloatToStr(value, DefaultFormatSettings()); }

// --- FormatFloat

namespace {

// What one section of a picture format asks for.
struct TPicture {
    int32_t DigitCount = 0;     // placeholders '0' and '#'
    int32_t DecimalIndex = -1;  // placeholders before the decimal point
    int32_t FirstDigit = INT32_MAX;  // index of the first '0'
    int32_t LastDigit = 0;      // index after the last '0'
    bool ThousandSep = false;
    bool Scientific = false;
};

bool IsExponentAt(UStringView s, size_t i) {
    return (s[i] == u'E' || s[i] == u'e') && i + 1 < s.size() && (s[i + 1] == u'+' || s[i + 1] == u'-');
}

size_t SkipQuoted(UStringView s, size_t i) {
    UChar q = s[i++];
    while (i < s.size() && s[i] != q) ++i;
    return i < s.size() ? i + 1 : i;
}

TPicture ScanPicture(UStringView s, const TFormatSettings& fs) {
    TPicture p;
    for (size_t i = 0; i < s.size();) {
        UChar c = s[i];
        if (c == u'\'' || c == u'"') {
            i = SkipQuoted(s, i);
            continue;
        }
        if (c == u'#') {
            ++p.DigitCount;
        } else if (c == u'0') {
            p.FirstDigit = std::min(p.FirstDigit, p.DigitCount);
            p.LastDigit = ++p.DigitCount;
        } else if (c == u'.') {
            if (p.DecimalIndex < 0) p.DecimalIndex = p.DigitCount;
        } else if (c == u',') {
            p.ThousandSep = fs.ThousandSeparator != 0;
        } else if (IsExponentAt(s, i)) {
            p.Scientific = true;
            i += 2;
            while (i < s.size() && s[i] == u'0') ++i;
            continue;
        }
        ++i;
    }
    if (p.DecimalIndex < 0) p.DecimalIndex = p.DigitCount;
    return p;
}

// Splits a picture format into at most three sections at ';' outside quotes.
std::vector<UStringView> PictureSections(UStringView fmt) {
    std::vector<UStringView> sections;
    size_t start = 0;
    for (size_t i = 0;;) {
        if (i >= fmt.size() || fmt[i] == u';') {
            sections.push_back(fmt.substr(start, std::min(i, fmt.size()) - start));
            if (i >= fmt.size() || sections.size() == 3) break;
            start = ++i;
        } else if (fmt[i] == u'\'' || fmt[i] == u'"') {
            i = SkipQuoted(fmt, i);
        } else {
            ++i;
        }
    }
    return sections;
}

// Rounded digits of |value| for a section; false when the value needs more
// integer places than a picture can show.
bool PictureDigits(double value, const TPicture& p, TFloatDigits& r) {
    if (p.Scientific) {
        r = FloatToDecimal(value, std::clamp(p.DigitCount, 1, 18), 9999);
        return true;
    }
    r = FloatToDecimal(value, 15, p.DigitCount - p.DecimalIndex);
    return r.Exponent <= 18;
}

UString ApplyPicture(UStringView s, const TPicture& p, const TFloatDigits& r, bool minus, const TFormatSettings& fs) {
    const std::string& d = r.Digits;
    // Digits are counted from the decimal point of the picture: in scientific
    // pictures the integer placeholders take the leading digits.
    int64_t point = p.Scientific ? p.DecimalIndex : r.Exponent;
    int64_t forcedInt = p.FirstDigit < p.DecimalIndex ? p.DecimalIndex - p.FirstDigit : 0;
    int64_t forcedFrac = p.LastDigit > p.DecimalIndex ? p.LastDigit - p.DecimalIndex : 0;
    int64_t intCount = std::max<int64_t>(forcedInt, d.empty() ? 0 : std::max<int64_t>(point, 0));
    int64_t fracCount = std::max<int64_t>(forcedFrac, static_cast<int64_t>(d.size()) - point);
    int32_t exponent = d.empty() ? 0 : static_cast<int32_t>(r.Exponent - p.DecimalIndex);

    UString out;
    if (minus) out.push_back(u'-');
    int64_t place = intCount;  // highest integer place not yet written
    int32_t index = 0;         // placeholders seen
    auto putIntegerDown = [&](int64_t lowest) {
        for (; place >= std::max<int64_t>(lowest, 1); --place) {
            out.push_back(static_cast<UChar>(DigitAt(d, point - place)));
            if (p.ThousandSep && place > 1 && (place - 1) % 3 == 0) out.push_back(fs.ThousandSeparator);
        }
    };
    for (size_t i = 0; i < s.size();) {
        UChar c = s[i];
        if (c == u'\'' || c == u'"') {
            size_t end = SkipQuoted(s, i);
            size_t textEnd = (end > i + 1 && end <= s.size() && s[end - 1] == c) ? end - 1 : end;
            out.append(s.substr(i + 1, textEnd - i - 1));
            i = end;
            continue;
        }
        if (c == u'0' || c == u'#') {
            if (index < p.DecimalIndex) {
                putIntegerDown(p.DecimalIndex - index);
            } else {
                putIntegerDown(1);
                int64_t k = index - p.DecimalIndex;
                if (k < fracCount) {
                    if (k == 0) out.push_back(fs.DecimalSeparator);
                    out.push_back(static_cast<UChar>(DigitAt(d, point + k)));
                }
            }
            ++index;
        } else if (IsExponentAt(s, i)) {
            out.push_back(c);
            bool plus = s[i + 1] == u'+';
            i += 2;
            int32_t minDigits = 0;
            while (i < s.size() && s[i] == u'0') {
                ++minDigits;
                ++i;
            }
            AppendExponent(out, exponent, plus, std::min(minDigits, 4));
            continue;
        } else if (c != u'.' && c != u',') {
            out.push_back(c);
        }
        ++i;
    }
    return out;
}

}  // namespace

UString FormatFloat(UStringView fmt, double value, const TFormatSettings& fs) {
    if (!std::isfinite(value)) return SpecialValue(value);
    std::vector<UStringView> sections = PictureSections(fmt);
    if (sections[0].empty()) return FloatToStr(value, fs);
    auto section = [&](size_t i) { return i < sections.size() && !sections[i].empty() ? sections[i] : UStringView(); };
    UStringView zero = section(2);
    UStringView s = sections[0];
    bool minus = false;
    if (value == 0 && !zero.empty()) {
        s = zero;
    } else if (value < 0) {
        if (UStringView neg = section(1); !neg.empty())
            s = neg;
        else
            minus = true;
    }
    TPicture p = ScanPicture(s, fs);
    TFloatDigits r;
    if (!PictureDigits(value, p, r)) return FloatToStr(value, fs);
    if (r.Digits.empty()) {
        // A value that rounds to zero shows as zero, never as "-0".
        minus = false;
        if (!zero.empty() && s.data() != zero.data()) {
            s = zero;
            p = ScanPicture(s, fs);
            PictureDigits(0.0, p, r);
        }
    }
    return ApplyPicture(s, p, r, minus, fs);
}

UString FormatFloat(UStringView fmt, double value) { return FormatFloat(fmt, value, DefaultFormatSettings()); }

// --- Format

namespace {

// Widths and precisions beyond this are refused rather than allocated.
constexpr int32_t kMaxFieldSize = 1 << 20;

class TFormatter {
public:
    TFormatter(UStringView fmt, std::span<const TVarRec> args, const TFormatSettings& fs)
        : FFmt(fmt), FArgs(args), FSettings(fs) {}

    UString Run() {
        UString out;
        size_t n = FFmt.size();
        while (FPos < n) {
            size_t p = FFmt.find(u'%', FPos);
            if (p == UStringView::npos) {
                out.append(FFmt.substr(FPos));
                break;
            }
            out.append(FFmt.substr(FPos, p - FPos));
            FPos = p + 1;
            if (FPos < n && FFmt[FPos] == u'%') {
                out.push_back(u'%');
                ++FPos;
                continue;
            }
            out += Specifier();
        }
        return out;
    }

private:
    [[noreturn]] void Invalid() const {
        throw EConvertError(u"Format '" + UString(FFmt) + u"' invalid or incompatible with argument");
    }

    const TVarRec& NextArg() {
        if (FArgIndex >= FArgs.size()) Invalid();
        return FArgs[FArgIndex++];
    }

    UChar Peek() const { return FPos < FFmt.size() ? FFmt[FPos] : UChar(0); }

    // A number or '*' (taken from the arguments); -1 when there is neither.
    int32_t Number() {
        if (Peek() == u'*') {
            ++FPos;
            const TVarRec& a = NextArg();
            int64_t v;
            if (a.VType == vtInteger)
                v = a.VInteger;
            else if (a.VType == vtInt64)
                v = a.VInt64;
            else
                Invalid();
            if (v > kMaxFieldSize) Invalid();
            return v < 0 ? -1 : static_cast<int32_t>(v);
        }
        if (Peek() < u'0' || Peek() > u'9') return -1;
        int32_t v = 0;
        while (Peek() >= u'0' && Peek() <= u'9') {
            v = v * 10 + (Peek() - u'0');
            if (v > kMaxFieldSize) Invalid();
            ++FPos;
        }
        return v;
    }

    UString Specifier() {
        bool left = false;
        int32_t width = Number();
        if (Peek() == u':') {
            ++FPos;
            FArgIndex = static_cast<size_t>(std::max(width, 0));
            width = -1;
        }
        if (width < 0) {
            if (Peek() == u'-') {
                left = true;
                ++FPos;
            }
            width = Number();
        }
        int32_t prec = -1;
        if (Peek() == u'.') {
            ++FPos;
            prec = std::max(Number(), 0);
        }
        UChar type = Peek();
        if (type >= u'A' && type <= u'Z') type = static_cast<UChar>(type + 32);
        ++FPos;
        UString text = Convert(type, NextArg(), prec);
        if (width > static_cast<int32_t>(text.size())) {
            size_t pad = static_cast<size_t>(width) - text.size();
            if (left)
                text.append(pad, u' ');
            else
                text.insert(0, pad, u' ');
        }
        return text;
    }

    UString Convert(UChar type, const TVarRec& a, int32_t prec) {
        switch (type) {
            case u'd':
            case u'u': {
                UString digits;
                bool negative = false;
                if (a.VType == vtInteger) {
                    if (type == u'u' || a.VInteger >= 0)
                        digits = UIntToStr(static_cast<uint32_t>(a.VInteger));
                    else {
                        negative = true;
                        digits = UIntToStr(0 - static_cast<uint64_t>(a.VInteger));
                    }
                } else if (a.VType == vtInt64) {
                    if (type == u'u' || a.VInt64 >= 0)
                        digits = UIntToStr(static_cast<uint64_t>(a.VInt64));
                    else {
                        negative = true;
                        digits = UIntToStr(0 - static_cast<uint64_t>(a.VInt64));
                    }
                } else if (a.VType == vtUInt64) {
                    digits = UIntToStr(a.VUInt64);
                } else {
                    Invalid();
                }
                if (prec > static_cast<int32_t>(digits.size())) digits.insert(0, prec - digits.size(), u'0');
                return negative ? u"-" + digits : digits;
            }
            case u'x':
                if (a.VType == vtInteger) return IntToHex(static_cast<uint32_t>(a.VInteger), prec);
                if (a.VType == vtInt64) return IntToHex(static_cast<uint64_t>(a.VInt64), prec);
                if (a.VType == vtUInt64) return IntToHex(a.VUInt64, prec);
                Invalid();
            case u'e':
            case u'f':
            case u'g':
            case u'n':
            case u'm': {
                if (a.VType != vtExtended) Invalid();
                double v = a.VExtended;
                switch (type) {
                    case u'e': return FloatToStrF(v, ffExponent, prec < 0 ? 15 : prec, 3, FSettings);
                    case u'f': return FloatToStrF(v, ffFixed, 18, prec < 0 ? 2 : prec, FSettings);
                    case u'g': return FloatToStrF(v, ffGeneral, prec < 0 ? 15 : prec, 3, FSettings);
                    case u'n': return FloatToStrF(v, ffNumber, 18, prec < 0 ? 2 : prec, FSettings);
                    default:
                        return FloatToStrF(v, ffCurrency, 18, prec < 0 ? FSettings.CurrencyDecimals : prec, FSettings);
                }
            }
            case u'p':
                if (a.VType != vtPointer) Invalid();
                return IntToHex(reinterpret_cast<uintptr_t>(a.VPointer), 2 * sizeof(void*));
            case u's': {
                if (!a.IsString()) Invalid();
                UString s = a.AsString();
                if (prec >= 0 && static_cast<size_t>(prec) < s.size()) s.resize(static_cast<size_t>(prec));
                return s;
            }
            default: Invalid();
        }
    }

    UStringView FFmt;
    std::span<const TVarRec> FArgs;
    const TFormatSettings& FSettings;
    size_t FPos = 0;
    size_t FArgIndex = 0;
};

}  // namespace

UString Format(UStringView fmt, std::span<const TVarRec> args, const TFormatSettings& settings) {
    return TFormatter(fmt, args, settings).Run();
}

UString Format(UStringView fmt, std::initializer_list<TVarRec> args, const TFormatSettings& settings) {
    return Format(fmt, std::span<const TVarRec>(args.begin(), args.size()), settings);
}

UString Format(UStringView fmt, std::initializer_list<TVarRec> args) {
    return Format(fmt, args, DefaultFormatSettings());
}

// --- StrToFloat

bool TryStrToFloat(UStringView s, double& value, const TFormatSettings& fs) {
    size_t i = 0, n = s.size();
    while (i < n && s[i] == u' ') ++i;
    while (n > i && s[n - 1] == u' ') --n;
    bool negative = false;
    if (i < n && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
    UStringView body = s.substr(i, n - i);
    if (body.size() == 3) {
        UString word = UpperCase(body);
        if (word == u"INF" || (word == u"NAN" && !negative)) {
            value = word == u"NAN" ? std::nan("") : negative ? -HUGE_VAL : HUGE_VAL;
            return true;
        }
    }
    // Rewritten in the one syntax std::from_chars reads, whatever the separator.
    std::string text;
    text.reserve(body.size());
    size_t j = 0;
    int64_t leadingExponent = 0;  // decimal exponent of the first non-zero digit, roughly
    bool seenNonZero = false, seenPoint = false;
    size_t mantissaDigits = 0;
    for (; j < body.size(); ++j) {
        UChar c = body[j];
        if (c >= u'0' && c <= u'9') {
            ++mantissaDigits;
            if (c != u'0' && !seenNonZero) seenNonZero = true;
            if (seenNonZero && !seenPoint) ++leadingExponent;
            if (!seenNonZero && seenPoint) --leadingExponent;
            text.push_back(static_cast<char>(c));
        } else if (c == fs.DecimalSeparator && !seenPoint) {
            seenPoint = true;
            text.push_back('.');
        } else {
            break;
        }
    }
    if (mantissaDigits == 0) return false;
    int64_t exponent = 0;
    if (j < body.size() && (body[j] == u'e' || body[j] == u'E')) {
        text.push_back('e');
        ++j;
        bool expNegative = false;
        if (j < body.size() && (body[j] == u'+' || body[j] == u'-')) {
            expNegative = body[j] == u'-';
            text.push_back(static_cast<char>(body[j++]));
        }
        size_t start = j;
        for (; j < body.size() && body[j] >= u'0' && body[j] <= u'9'; ++j) {
            text.push_back(static_cast<char>(body[j]));
            if (exponent < 100000) exponent = exponent * 10 + (body[j] - u'0');
        }
        if (j == start) return false;
        if (expNegative) exponent = -exponent;
    }
    if (j != body.size()) return false;
    double v = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
    if (res.ptr != text.data() + text.size()) return false;
    if (res.ec == std::errc::result_out_of_range) {
        if (!seenNonZero || leadingExponent + exponent <= 0)
            v = 0;  // too small for a double: underflows to zero
        else
            return false;
    } else if (res.ec != std::errc()) {
        return false;
    }
    value = negative ? -v : v;
    return true;
}

bool TryStrToFloat(UStringView s, double& value) { return TryStrToFloat(s, value, DefaultFormatSettings()); }

double StrToFloat(UStringView s, const TFormatSettings& fs) {
    double v = 0;
    if (!TryStrToFloat(s, v, fs)) throw EConvertError(u"'" + UString(s) + u"' is not a valid floating point value");
    return v;
}

double StrToFloat(UStringView s) { return StrToFloat(s, DefaultFormatSettings()); }

double StrToFloatDef(UStringView s, double def, const TFormatSettings& fs) {
    double v = 0;
    return TryStrToFloat(s, v, fs) ? v : def;
}

double StrToFloatDef(UStringView s, double def) { return StrToFloatDef(s, def, DefaultFormatSettings()); }

}  // namespace qmt::rtl
