// HTML parsing: the character scanner under every tokenizer, and the
// character tests that line breaking and editing use.
#pragma once
#include <cstdint>
#include "rtl/object.h"
#include "rtl/sets.h"
#include "rtl/ustring.h"

namespace qmt {

// --- Character scanner

using rtl::TSysCharSet;

// The reading steps of the scanner; every step moves the cursor past what it read.
class IStringParser : public virtual rtl::IInterface {
public:
    virtual UChar GetCurrent() const = 0;
    virtual void Init(const UString& A) = 0;
    virtual void ReadWord(UString& Res, bool DoSkipBlanks) = 0;
    virtual bool ReadParam(UString& Res) = 0;
    virtual void ReadtoChar(UChar c, UString& Res, bool DoSkipBlanks) = 0;
    virtual void ReadtoWordBreak(UString& Res) = 0;
    virtual void ReadtoChars(const TSysCharSet& Chars, UString& Res) = 0;
    virtual bool Empty() const = 0;
    virtual void Skip(int32_t n) = 0;
    virtual void Skipto(UChar c) = 0;
    virtual void ReadLn(UString& Res) = 0;
    virtual int32_t ReadInt() = 0;
    virtual int64_t ReadHex() = 0;
    virtual double ReadNum() = 0;
    virtual long double ReadNumEx() = 0;
    virtual int32_t Pos() const = 0;
    virtual void SkipBlanks() = 0;
    virtual void SkipEndBlanks() = 0;
    virtual UString Tail() const = 0;
    virtual const UChar* PTail() const = 0;
    virtual int32_t CharPos(UChar c) const = 0;
    virtual UChar Next() = 0;
};

// A cursor over an owned UTF-16 text. "Blank" is any character of code 32 or
// less. The text is always followed by a 0, which is what Current gives at
// the end; tokenizers may scan from PTail() themselves and then set p.
class TStringParser : public rtl::TInterfacedObject, public IStringParser {
    QMT_DECLARE_CLASS(TStringParser)
public:
    explicit TStringParser(const UString& A = UString());
    // The cursor points into the owned text: copies would share it.
    TStringParser(const TStringParser&) = delete;
    TStringParser& operator=(const TStringParser&) = delete;

    UChar Current() const { return *p; }
    UChar GetCurrent() const override { return *p; }
    void Init(const UString& A) override;
    void ReadWord(UString& Res, bool DoSkipBlanks) override;
    bool ReadParam(UString& Res) override;
    void ReadtoChar(UChar c, UString& Res, bool DoSkipBlanks) override;
    void ReadtoWordBreak(UString& Res) override;
    void ReadtoChars(const TSysCharSet& Chars, UString& Res) override;
    bool Empty() const override { return p == pend; }
    void Skip(int32_t n) override;
    void Skipto(UChar c) override;
    void ReadLn(UString& Res) override;
    int32_t ReadInt() override;
    int64_t ReadHex() override;
    double ReadNum() override;
    long double ReadNumEx() override;
    int32_t Pos() const override;
    void SkipBlanks() override;
    void SkipEndBlanks() override;
    UString Tail() const override;
    const UChar* PTail() const override { return p; }
    int32_t CharPos(UChar c) const override;
    UChar Next() override;

    int64_t ReadBin();
    bool ReadIntOrFloat(int64_t& IntValue, long double& ExtValue);
    int32_t Line() const;
    bool StartsWith(UStringView Prefix) const;
    bool First() const;

    UString s;
    UChar fNull = 0;
    const UChar* p = &fNull;
    const UChar* pend = &fNull;
    // The strict number readers raise EConvertError "Incorrect number" on malformed numbers.
    bool RaiseException = false;

private:
    const UChar* Start() const { return s.empty() ? &fNull : s.data(); }
    bool IsDigit() const { return p < pend && *p >= u'0' && *p <= u'9'; }
    [[noreturn]] void RaiseIncorrectNumber() const;
    void SkipBlanksAndComma();
    bool ReadMinusSign();
    bool ReadIntSign();
    void CheckNumberStart() const;
    long double ReadFraction(bool Strict);
    bool ReadExponent(int32_t& Exponent);
};

// CJK ideographs and compatibility ideographs, by the high byte of the code.
bool IsChinese(UChar ch);
bool HasChinese(UStringView s);
// The Unicode letter test (general category L).
bool IsLetter(UChar ch);
using rtl::IsHighSurrogate;
// Lower-cases the ASCII letters A-Z in place.
void vLower(UString& s);
// As vLower, but leaves a text that holds no upper-case ASCII letter untouched.
void hLower(UString& s);

}  // namespace qmt
