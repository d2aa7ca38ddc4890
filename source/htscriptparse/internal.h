// Helpers shared by the sections of the script engine.
#pragma once
#include <memory>
#include "htscriptparse.h"

namespace qmt::scriptparse {

inline bool AtReserved(const TScriptTokenizer* T, TReservedType R) {
    return !T->Empty && T->Token.TokenType == ttReserved && T->Token.ReservedType == R;
}

inline bool AtToken(const TScriptTokenizer* T, TScriptTokenType Kind) {
    return !T->Empty && T->Token.TokenType == Kind;
}

// The longest string a script may build (characters).
constexpr size_t MaxScriptStringLength = size_t(1) << 26;

// a + b as the script's `+` adds two values that need no fast path.
rtl::Variant ScriptSum(THtScriptParser* P, const rtl::Variant& a, const rtl::Variant& b);
// Appends b to the string a in place, within the length limit.
void AppendScriptString(THtScriptParser* P, rtl::Variant& a, const rtl::Variant& b);

// Raises (for "Error registering function %s: %s") when the routine's C++
// signature does not serve the declaration.
void CheckNativeRoutine(const TScriptFunc* F, const THtNativeRoutine& R);
// A set given as the array of its elements: the bit of each (element and 31).
rtl::Variant SetMask(const rtl::Variant& V);

// Registers the library's own classes in the global library.
void RegisterLibraryClasses(THtScriptParser* Global);
// Registers the built-in routines that work on the run stack itself.
void RegisterMagicRoutines(THtScriptParser* Global);
// Registers the class of the parsers' `console` objects.
void RegisterConsoleClass(THtScriptParser* Global);
// Registers Async, SetTimeout and ClearInterval.
void RegisterAsyncRoutines(THtScriptParser* Global);
// Registers the system group: arithmetic, characters, strings, command line.
void RegisterSystemRoutines(THtScriptParser* Global);
// Registers the SysUtils group's string, number and date conversions.
void RegisterSysUtilsRoutines(THtScriptParser* Global);
// Registers the file and folder routines (spFiles).
void RegisterFileRoutines(THtScriptParser* Global);
// The parts of S between any of the delimiter characters, as a Variant array from 0.
rtl::Variant SplitByChars(const UString& S, const UString& Delimiters);
// A method of a plain string value; false for an unknown name.
bool CallStringHelper(const UString& Name, const UString& S, std::span<const rtl::Variant> Args, rtl::Variant& Res);
// Halts P, cancels its timers and waits for its running asynchronous calls.
void StopAsync(THtScriptParser* P);
// A constructed object joins the run's objects (a component with an owner
// stays its owner's unless soAutoFreeComponents).
void AdoptConstructed(THtScriptParser* P, rtl::TObject* O);

// Installs the script function V holds as the handler of an event property
// (Null or nil clears it).
void SetEventProperty(THtScriptParser* P, rtl::TObject* O, const rtl::TPropInfo* Prop, const rtl::Variant& V);

// Reads another text with a tokenizer of its own; the parser's tokenizer is
// put back on every exit.
class TTemporaryTokenizer {
public:
    TTemporaryTokenizer(THtScriptParser* AParser, const UString& Text)
        : FParser(AParser), FSaved(AParser->Tokenizer), FOwn(std::make_unique<TScriptTokenizer>(Text)) {
        FOwn->fParser = AParser;
        FOwn->ScriptUnit = FSaved ? FSaved->ScriptUnit : nullptr;
        AParser->Tokenizer = FOwn.get();
    }
    ~TTemporaryTokenizer() { FParser->Tokenizer = FSaved; }
    TTemporaryTokenizer(const TTemporaryTokenizer&) = delete;
    TTemporaryTokenizer& operator=(const TTemporaryTokenizer&) = delete;
    TScriptTokenizer* Tokenizer() const { return FOwn.get(); }

private:
    THtScriptParser* FParser;
    TScriptTokenizer* FSaved;
    std::unique_ptr<TScriptTokenizer> FOwn;
};

}  // namespace qmt::scriptparse
