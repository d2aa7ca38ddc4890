// Methods of plain values: of strings ('abc'.ToUpper, positions 0-based as
// the platform's string helper counts them), of integers and of floats.
#include <algorithm>
#include "htscriptparse.h"
#include "internal.h"
#include "rtl/format.h"

namespace qmt {

using namespace qmt::rtl;

namespace scriptparse {

// Runs methods that scripts call on plain values. CallValueHelper picks a helper by the value's
// type from those set on the script global; the helper matches the name without regard to case,
// stores the result in Res and returns true, or returns false for a name it does not know.
// HelperMethods maps the same helper functions to the declarations of their methods, so a new
// method needs both a branch in the helper and an entry in its table.
bool CallStringHelper(const UString& Name, const Variant& V, std::span<const Variant> Args, Variant& Res) {
    const UString S = V.AsString();
    // An argument the script left out reads as an empty Variant instead of running past the span.
    const auto arg = [&](size_t I) { return I < Args.size() ? Args[I] : Variant(); };
    const UString name = LowerCase(Name);
    if (name == u"length") Res = Variant(int32_t(S.size()));
    else if (name == u"toupper") Res = Variant(AnsiUpperCase(S));
    else if (name == u"tolower") Res = Variant(AnsiLowerCase(S));
    else if (name == u"trim") Res = Variant(Trim(S));
    else if (name == u"contains") Res = Variant(S.find(arg(0).AsString()) != UString::npos);
    else if (name == u"startswith") Res = Variant(S.starts_with(arg(0).AsString()));
    else if (name == u"endswith") Res = Variant(S.ends_with(arg(0).AsString()));
    else if (name == u"indexof") {
        // A negative start counts as 0, and one past the end finds nothing and gives -1.
        // 'banana'.IndexOf('an', 2) searches from the first n and returns 3.
        const size_t at = S.find(arg(0).AsString(), size_t(std::max(Args.size() > 1 ? arg(1).AsInteger() : 0, 0)));
        Res = Variant(at == UString::npos ? int32_t(-1) : int32_t(at));
    } else if (name == u"substring") {
        const int32_t from = std::max(arg(0).AsInteger(), 0);
        // Without a length the whole size is asked for, which is more than remains when from is
        // above 0; Copy ends at the end of the string.
        const int64_t count = Args.size() > 1 ? std::max(arg(1).AsInteger(), 0) : int64_t(S.size());
        // Copy counts from 1, hence the added 1: 'abcdef'.Substring(2, 3) copies 3 characters from
        // position 4 - 1 = 3 and gives 'cde'. The sum is made in 64 bits so that the largest start
        // cannot overflow.
        Res = Variant(Copy(S, int64_t(from) + 1, count));
    } else if (name == u"replace") Res = Variant(ReplaceStr(S, arg(0).AsString(), arg(1).AsString()));
    else if (name == u"split") {
        Res = SplitByChars(S, arg(0).AsString());
    } else if (name == u"tointeger") Res = Variant(StrToInt(S));
    else return false;
    return true;
}

bool CallIntegerHelper(const UString& Name, const Variant& V, std::span<const Variant> Args, Variant& Res) {
    (void)Args;
    if (!SameText(Name, u"ToString")) return false;
    // Unsigned 64-bit values take their own path, since those above 9223372036854775807 do not fit
    // the signed type.
    Res = Variant(V.VarType() == varUInt64 ? UIntToStr(V.AsUInt64()) : IntToStr(V.AsInt64()));
    return true;
}

bool CallSingleHelper(const UString& Name, const Variant& V, std::span<const Variant> Args, Variant& Res) {
    (void)Args;
    if (!SameText(Name, u"ToString")) return false;
    // The digits a single holds, so 0.1 stays 0.1.
    Res = Variant(FloatToStrF(double(float(V.AsDouble())), ffGeneral, 7, 0));
    return true;
}

bool CallDoubleHelper(const UString& Name, const Variant& V, std::span<const Variant> Args, Variant& Res) {
    (void)Args;
    if (!SameText(Name, u"ToString")) return false;
    Res = Variant(FloatToStr(V.AsDouble()));
    return true;
}

namespace {

// Kept beside the helpers above: every name they answer to, once.
constexpr THtHelperMethod kStringMethods[] = {
    {u"Contains", u"function Contains(const Value: string): Boolean"},
    {u"EndsWith", u"function EndsWith(const Value: string): Boolean"},
    {u"IndexOf", u"function IndexOf(const Value: string; StartIndex: Integer): Integer"},
    {u"Length", u"function Length: Integer"},
    {u"Replace", u"function Replace(const OldValue: string; const NewValue: string): string"},
    {u"Split", u"function Split(const Separators: string): TArray<string>"},
    {u"StartsWith", u"function StartsWith(const Value: string): Boolean"},
    {u"Substring", u"function Substring(StartIndex: Integer; Length: Integer): string"},
    {u"ToInteger", u"function ToInteger: Integer"},
    {u"ToLower", u"function ToLower: string"},
    {u"ToUpper", u"function ToUpper: string"},
    {u"Trim", u"function Trim: string"},
};
constexpr THtHelperMethod kNumberMethods[] = {{u"ToString", u"function ToString: string"}};

}  // namespace

std::span<const THtHelperMethod> HelperMethods(THtScriptHelper Helper) {
    // Helpers are told apart by function address. Any other one, or null, gets an empty span; the
    // tables are static, so the spans stay valid.
    if (Helper == CallStringHelper) return kStringMethods;
    if (Helper == CallIntegerHelper || Helper == CallSingleHelper || Helper == CallDoubleHelper) return kNumberMethods;
    return {};
}

bool CallValueHelper(THtScriptParser* P, const UString& Name, const Variant& V, std::span<const Variant> Args,
                     Variant& Res) {
    const THtScriptGlobal* g = P->ScriptGlobal();
    if (!g) return false;
    THtScriptHelper helper = nullptr;
    // Singles are tested before the general float test so that they reach the helper with the
    // shorter digits. Booleans are kept out of the integer branch. A type without a branch, or a
    // helper that is not set, leaves the pointer null and the call returns false.
    if (VarIsStr(V)) helper = g->StringHelper;
    else if (V.VarType() == varSingle) helper = g->SingleHelper;
    else if (VarIsFloat(V)) helper = g->DoubleHelper;
    else if (VarIsOrdinal(V) && V.VarType() != varBoolean) helper = g->IntegerHelper;
    return helper && helper(Name, V, Args, Res);
}

}  // namespace scriptparse

}  // namespace qmt
