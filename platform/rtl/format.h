// Delphi's number formatting: TFormatSettings, Format with `array of const`
// arguments, FloatToStr/FloatToStrF/FormatFloat and StrToFloat. Nothing here
// reads the C or C++ locale: separators and names come from TFormatSettings.
#pragma once
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include "enums.h"
#include "exceptions.h"
#include "ustring.h"

namespace qmt::rtl {

// A fixed-size list of names indexed from 1, as Delphi's month and day name
// arrays are (LongMonthNames[Month], LongDayNames[DayOfWeek(D)]).
// An index out of range raises ERangeError.
template <size_t N>
struct TNameList {
    std::array<UString, N> Names;
    const UString& operator[](int32_t index) const { return Names[Check(index)]; }
    UString& operator[](int32_t index) { return Names[Check(index)]; }
    static constexpr int32_t Count() { return static_cast<int32_t>(N); }

private:
    static size_t Check(int32_t index);
};

template <size_t N>
size_t TNameList<N>::Check(int32_t index) {
    if (index < 1 || index > static_cast<int32_t>(N)) throw ERangeError(u"Range check error");
    return static_cast<size_t>(index - 1);
}

// Separators, names and date/time patterns used by formatting and parsing.
// The defaults are fixed (English names, '.' decimal and ',' thousands, US
// date order) and never depend on the machine's locale.
struct TFormatSettings {
    UString CurrencyString = u"$";
    uint8_t CurrencyFormat = 0;   // 0 '$1', 1 '1$', 2 '$ 1', 3 '1 $'
    uint8_t NegCurrFormat = 0;    // 0 '($1)' ... 15 '(1 $)', as Delphi numbers them
    uint8_t CurrencyDecimals = 2;
    UChar ThousandSeparator = u',';  // 0 writes no separators
    UChar DecimalSeparator = u'.';
    UChar DateSeparator = u'/';
    UChar TimeSeparator = u':';
    UChar ListSeparator = u',';
    UString ShortDateFormat = u"M/d/yyyy";
    UString LongDateFormat = u"dddd, MMMM d, yyyy";
    UString TimeAMString = u"AM";
    UString TimePMString = u"PM";
    UString ShortTimeFormat = u"h:mm AMPM";
    UString LongTimeFormat = u"h:mm:ss AMPM";
    TNameList<12> ShortMonthNames{{u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun", u"Jul", u"Aug", u"Sep", u"Oct",
                                   u"Nov", u"Dec"}};
    TNameList<12> LongMonthNames{{u"January", u"February", u"March", u"April", u"May", u"June", u"July", u"August",
                                  u"September", u"October", u"November", u"December"}};
    TNameList<7> ShortDayNames{{u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"}};
    TNameList<7> LongDayNames{{u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"}};
    // Two-digit years read by StrToDate fall within this many years before
    // the current year and 100 - this many after it (0: the current century).
    uint16_t TwoDigitYearCenturyWindow = 50;

    // A copy of the defaults, to adjust and pass to the explicit overloads.
    static TFormatSettings Create();
};

// The process-wide default settings (immutable); the overloads without a
// TFormatSettings use these.
const TFormatSettings& DefaultFormatSettings();

// --- Format's arguments: Delphi's `array of const`

// Kinds of Format arguments (TVarType is the Variant type code, variant.h).
enum TVarRecType : uint8_t {
    vtInteger = 0,
    vtBoolean = 1,
    vtChar = 2,
    vtExtended = 3,
    vtPointer = 5,
    vtPChar = 6,
    vtWideChar = 9,
    vtPWideChar = 10,
    vtAnsiString = 11,
    vtInt64 = 16,
    vtUnicodeString = 17,
    // Unsigned 64-bit values above High(Int64) keep their value here instead of
    // wrapping to a negative Int64.
    vtUInt64 = 18,
};

// One argument. Strings are held by reference: a TVarRec lives no longer than
// the full expression that makes it (the call of Format). 8-bit strings
// (vtChar, vtPChar, vtAnsiString) are UTF-8.
struct TVarRec {
    TVarRecType VType = vtInteger;
    union {
        int32_t VInteger;
        bool VBoolean;
        char VChar;
        UChar VWideChar;
        double VExtended;
        int64_t VInt64;
        uint64_t VUInt64;
        const void* VPointer;
        const char* VPChar;
        const UChar* VPWideChar;
    };
    size_t VLength = 0;  // length of the string kinds

    TVarRec(bool v) : VType(vtBoolean), VBoolean(v) {}
    TVarRec(char v) : VType(vtChar), VChar(v) {}
    TVarRec(UChar v) : VType(vtWideChar), VWideChar(v) {}
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, char16_t> &&
                 !std::same_as<T, char32_t> && !std::same_as<T, wchar_t> && !std::same_as<T, char8_t>)
    TVarRec(T v) : VInt64(0) {
        if constexpr (std::is_signed_v<T>) {
            if constexpr (sizeof(T) <= 4) {
                VType = vtInteger;
                VInteger = static_cast<int32_t>(v);
            } else {
                VType = vtInt64;
                VInt64 = static_cast<int64_t>(v);
            }
        } else if constexpr (sizeof(T) < 4) {
            VType = vtInteger;
            VInteger = static_cast<int32_t>(v);
        } else if constexpr (sizeof(T) == 4) {
            VType = vtInt64;  // a Cardinal keeps its value
            VInt64 = static_cast<int64_t>(v);
        } else {
            VType = vtUInt64;
            VUInt64 = static_cast<uint64_t>(v);
        }
    }
    template <class E>
        requires std::is_enum_v<E>
    TVarRec(E v) : TVarRec(static_cast<std::underlying_type_t<E>>(v)) {}
    TVarRec(double v) : VType(vtExtended), VExtended(v) {}
    TVarRec(float v) : VType(vtExtended), VExtended(v) {}
    TVarRec(long double v) : VType(vtExtended), VExtended(static_cast<double>(v)) {}
    TVarRec(const UString& s) : VType(vtUnicodeString), VPWideChar(s.data()), VLength(s.size()) {}
    TVarRec(UStringView s) : VType(vtUnicodeString), VPWideChar(s.data()), VLength(s.size()) {}
    TVarRec(const UChar* s) : VType(vtPWideChar), VPWideChar(s), VLength(s ? std::char_traits<UChar>::length(s) : 0) {}
    TVarRec(const std::string& s) : VType(vtAnsiString), VPChar(s.data()), VLength(s.size()) {}
    TVarRec(std::string_view s) : VType(vtAnsiString), VPChar(s.data()), VLength(s.size()) {}
    TVarRec(const char* s) : VType(vtPChar), VPChar(s), VLength(s ? std::char_traits<char>::length(s) : 0) {}
    TVarRec(std::nullptr_t) : VType(vtPointer), VPointer(nullptr) {}
    template <class T>
        requires(!std::same_as<std::remove_cv_t<T>, char> && !std::same_as<std::remove_cv_t<T>, char16_t>)
    TVarRec(T* p) : VType(vtPointer), VPointer(p) {}

    bool IsString() const;
    // The text of a string or character argument (vtChar, vtWideChar, vtPChar,
    // vtPWideChar, vtAnsiString, vtUnicodeString).
    UString AsString() const;
};

// Delphi's Format: "%" ["index:"] ["-"] [width] ["." precision] type, with
// the types d u x e f g n m p s (either case); index, width and precision may
// be "*" (taken from the next argument, an integer); "%%" writes "%".
// A type that does not fit its argument, a missing argument or a malformed
// specifier raises EConvertError "Format '<fmt>' invalid or incompatible with argument".
UString Format(UStringView fmt, std::initializer_list<TVarRec> args);
UString Format(UStringView fmt, std::initializer_list<TVarRec> args, const TFormatSettings& settings);
// For argument lists built at run time.
UString Format(UStringView fmt, std::span<const TVarRec> args, const TFormatSettings& settings);

// --- Floating-point text

enum TFloatFormat : uint8_t { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };
QMT_ENUM_NAMES(TFloatFormat, "ffGeneral", "ffExponent", "ffFixed", "ffNumber", "ffCurrency");

// Decimal output rounds the exact value of the double half away from zero.
// NaN and infinities give "NAN", "INF" and "-INF".
UString FloatToStr(double value);
UString FloatToStr(double value, const TFormatSettings& settings);
// Precision: significant digits (1..18); Digits: exponent digits (ffGeneral,
// ffExponent; 0..4) or decimals (ffFixed, ffNumber, ffCurrency; 0..18).
UString FloatToStrF(double value, TFloatFormat format, int32_t precision, int32_t digits);
UString FloatToStrF(double value, TFloatFormat format, int32_t precision, int32_t digits,
                    const TFormatSettings& settings);
// Delphi picture formats: 0 # . , E+ E- e+ e- ';' sections (positive;negative;zero)
// and text quoted with ' or ".
UString FormatFloat(UStringView format, double value);
UString FormatFloat(UStringView format, double value, const TFormatSettings& settings);

// [blanks] [sign] digits [DecimalSeparator digits] [E [sign] digits] [blanks],
// or INF, -INF, NAN. Raises EConvertError "'<s>' is not a valid floating point value".
double StrToFloat(UStringView s);
double StrToFloat(UStringView s, const TFormatSettings& settings);
bool TryStrToFloat(UStringView s, double& value);
bool TryStrToFloat(UStringView s, double& value, const TFormatSettings& settings);
double StrToFloatDef(UStringView s, double def);
double StrToFloatDef(UStringView s, double def, const TFormatSettings& settings);

}  // namespace qmt::rtl
