/*
 * Checks words against a Hunspell dictionary and asks it for corrections. The constructor finds
 * and opens the file pair, then settles fCodePage from the encoding the dictionary declares. Words
 * go to Hunspell through Encode and suggestions come back through Decode, so both must use that
 * same code page.
 */
#include "spell/spell.h"
#include <hunspell.hxx>
#include <sys/stat.h>
#include "rtl/codepages.h"
#include "rtl/exceptions.h"

namespace qmt::spell {

using namespace qmt::rtl;

namespace {

bool FileExists(const std::string& Path) {
    struct stat st {};
    return stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Only plain names reach the file system: no separators, no "..".
bool PlainLanguageName(const UString& Name) {
    if (Name.empty() || Name.size() > 64) return false;
    for (UChar c : Name)
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
              c == u'-'))
            return false;
    return true;
}

}  // namespace

std::vector<std::string> TSpellChecker::DictionaryFolders() { return {"/usr/share/hunspell/", "/usr/share/myspell/"}; }

TSpellChecker::TSpellChecker(const UString& Language) : fLanguage(Language) {
    if (PlainLanguageName(Language)) {
        const std::string name = Utf16ToUtf8(Language);
        for (const std::string& folder : DictionaryFolders()) {
            const std::string aff = folder + name + ".aff", dic = folder + name + ".dic";
            // Both files must sit in the same folder: one holding only the .aff is passed over,
            // and the first complete pair wins.
            if (!FileExists(aff) || !FileExists(dic)) continue;
            fHunspell = std::make_unique<Hunspell>(aff.c_str(), dic.c_str());
            break;
        }
    }
    // A refused name and a missing dictionary both end here, so the other methods can use
    // fHunspell without a null test.
    if (!fHunspell) throw EFOpenError(u"Dictionary not found: " + Language);
    const std::string enc = fHunspell->get_dict_encoding();
    if (enc != "UTF-8" && enc != "utf-8") {
        fCodePage = CodePageFromCharsetName(Utf8ToUtf16(enc));
        // Leaving 0 here would make Encode and Decode treat the dictionary as UTF-8.
        if (fCodePage == 0 || !IsCodePageSupported(fCodePage)) fCodePage = 28591;  // ISO 8859-1
    }
}

// Defined here because deleting the Hunspell object needs its full type, which the header only
// declares forward.
TSpellChecker::~TSpellChecker() = default;

std::string TSpellChecker::Encode(const UString& Word) const {
    return fCodePage == 0 ? Utf16ToUtf8(Word) : UnicodeToAnsi(Word, fCodePage);
}

UString TSpellChecker::Decode(const std::string& Word) const {
    return fCodePage == 0 ? Utf8ToUtf16(Word) : AnsiToUnicode(Word, fCodePage);
}

bool TSpellChecker::Check(const UString& Word) const {
    if (Word.empty()) return true;
    return fHunspell->spell(Encode(Word));
}

std::vector<UString> TSpellChecker::Suggest(const UString& Word) const {
    std::vector<UString> r;
    if (Word.empty()) return r;
    for (const std::string& s : fHunspell->suggest(Encode(Word))) r.push_back(Decode(s));
    return r;
}

}  // namespace qmt::spell
