// Syntax highlighters: Pascal and script source, HTML source and Markdown
// turned into HTML for insertion into a document. Pascal and HTML come out
// as coloured, preformatted text; Markdown as rendered HTML.
#pragma once
#include <memory>
#include "htmarkdown.h"
#include "htmlpars.h"
#include "htscriptparse.h"
#include "htutils.h"
#include "rtl/object.h"
#include "rtl/ustring.h"

namespace qmt {

class THtSyntaxHighlight;

// The class object of THtSyntaxHighlight: the editor's highlight actions
// hold one and construct the chosen highlighter through it.
class THtSyntaxHighlightClass : public rtl::TClass {
public:
    using rtl::TClass::TClass;
    // Raises EAbstractError on the abstract class.
    virtual THtSyntaxHighlight* Create(const UString& ACode) const;
};

class THtSyntaxHighlight : public rtl::TObject {
public:
    static const THtSyntaxHighlightClass& StaticClass();
    const THtSyntaxHighlightClass* ClassType() const override;

    virtual UString Render() = 0;
};

// The class object of a concrete highlighter T.
template <class T>
class THtSyntaxHighlightClassOf : public THtSyntaxHighlightClass {
public:
    using THtSyntaxHighlightClass::THtSyntaxHighlightClass;
    THtSyntaxHighlight* Create(const UString& ACode) const override {
        T* h = new T(ACode);
        h->AfterConstruction();
        return h;
    }
};

class THtPascalHighlight : public THtSyntaxHighlight {
public:
    static const THtSyntaxHighlightClass& StaticClass();
    const THtSyntaxHighlightClass* ClassType() const override;

    explicit THtPascalHighlight(const UString& ACode);
    // "<pre>", every token coloured by its kind, "</pre>". Text the
    // tokenizer cannot read is written as it stands, uncoloured.
    UString Render() override;
    // Creates a highlighter over ACode, renders and frees it.
    static UString Convert(const UString& ACode);

    std::unique_ptr<TScriptTokenizer> ST;
    UString Code;
};

class THtMarkdownHighlight : public THtSyntaxHighlight {
public:
    static const THtSyntaxHighlightClass& StaticClass();
    const THtSyntaxHighlightClass* ClassType() const override;

    explicit THtMarkdownHighlight(const UString& ACode);
    // The converter's HTML, unchanged.
    UString Render() override;

    std::unique_ptr<TMDParser> MD;
    UString Code;
};

class THtHTMLHighlight : public THtSyntaxHighlight {
public:
    static const THtSyntaxHighlightClass& StaticClass();
    const THtSyntaxHighlightClass* ClassType() const override;

    explicit THtHTMLHighlight(const UString& ACode);
    ~THtHTMLHighlight() override;
    // "<pre>", the markup with tag names, attributes, values and comments
    // coloured, "</pre>".
    UString Render() override;

    std::unique_ptr<THTMLTokenizer> HP;
    std::unique_ptr<THtStringTrie> TagList;  // the tokenizer's tag names
    UString Code;
};

}  // namespace qmt
