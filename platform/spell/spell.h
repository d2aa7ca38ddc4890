// The spell checker: dictionaries of a language in the affix and word-list
// format (LANG.aff beside LANG.dic) found in the system's dictionary
// folders. Words go in and out as UTF-16, whatever the dictionary's encoding.
#pragma once
#include <memory>
#include <vector>
#include "rtl/object.h"
#include "rtl/ustring.h"

class Hunspell;

namespace qmt::spell {

class TSpellChecker : public rtl::TObject {
public:
    // Opens the dictionary of Language ("en_US"). A name that is not letters,
    // digits, '_' and '-' or that no folder holds raises EFOpenError
    // "Dictionary not found: " followed by the name.
    explicit TSpellChecker(const rtl::UString& Language);
    ~TSpellChecker() override;
    TSpellChecker(const TSpellChecker&) = delete;
    TSpellChecker& operator=(const TSpellChecker&) = delete;

    // Whether the dictionary knows the word; an empty word is correct.
    bool Check(const rtl::UString& Word) const;
    // Corrections for the word, most likely first.
    std::vector<rtl::UString> Suggest(const rtl::UString& Word) const;
    const rtl::UString& Language() const { return fLanguage; }

    // The folders searched, in order.
    static std::vector<std::string> DictionaryFolders();

private:
    std::string Encode(const rtl::UString& Word) const;
    rtl::UString Decode(const std::string& Word) const;

    rtl::UString fLanguage;
    std::unique_ptr<Hunspell> fHunspell;
    uint32_t fCodePage = 0;  // 0: UTF-8
};

}  // namespace qmt::spell
