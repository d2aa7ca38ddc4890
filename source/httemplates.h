// Double-brace templates filled from the data tree: text, variables,
// sections over nodes, data-packet rows or test values, and sections that
// pass their rendered content through a registered template function.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>
#include "htdictionary.h"
#include "htmlpars.h"
#include "htxml.h"
#include "rtl/exceptions.h"
#include "rtl/lists.h"
#include "rtl/ustring.h"

namespace qmt {

class EHtTemplate : public rtl::Exception {
public:
    using Exception::Exception;
    const char* ClassName() const override { return "EHtTemplate"; }
};

enum THtTemplateTokenKind : uint8_t { ttkVariable, ttkVarHTML, ttkText, ttkTemplate };
QMT_ENUM_NAMES(THtTemplateTokenKind, "ttkVariable", "ttkVarHTML", "ttkText", "ttkTemplate");

struct THtTemplateToken {
    THtTemplateTokenKind Kind = ttkVariable;
    UString Name;          // the text between the braces, or the text itself
    int32_t StartPos = 0;  // 1-based, in the template
    int32_t EndPos = 0;    // 1-based, just after the token
};

class THtTemplateTokenizer : public rtl::TObject {
    QMT_DECLARE_CLASS(THtTemplateTokenizer)
public:
    explicit THtTemplateTokenizer(const UString& s);
    // False, with Empty set, at the end of the text.
    bool NextToken();
    void ReadVar();
    void ReadText();
    void ReadTemplate();

    rtl::RefPtr<TStringParser> SP;
    THtTemplateToken Token;
    bool Empty = false;

private:
    UString FLower;  // the text lower-cased, for the element markers
    // Where "{{", "<template-" and "<script" were found next, and from where
    // that search started: text tokens go on from there instead of searching
    // the rest of the text again each time.
    struct TMarkerSearch {
        size_t From = SIZE_MAX;
        size_t At = 0;
    } FMarkers[3];
    size_t Offset() const { return size_t(SP->p - SP->s.data()); }
};

enum THtTemplateItemKind : uint8_t { tiSection, tiVariable, tiText, tiComment };
QMT_ENUM_NAMES(THtTemplateItemKind, "tiSection", "tiVariable", "tiText", "tiComment");

using THtTemplateFunction = std::function<UString(const UString& s)>;

// One item of the template tree; the template owns every item.
struct THtTemplateItem {
    THtTemplateItemKind Kind = tiText;
    bool Escape = false;
    bool Inverted = false;
    bool Nested = false;
    UString Name;
    THtTemplateFunction func;
    THtTemplateItem* Items = nullptr;  // first child of a section
    THtTemplateItem* Next = nullptr;   // next item at the same level

    // The function registered under Name, or an empty function.
    static THtTemplateFunction GetFunction(const UString& Name);
};

class THtContext : public rtl::TObject {
    QMT_DECLARE_CLASS(THtContext)
public:
    int32_t IndexVar = 0;
    int32_t IndexCount = 0;
    THtXMLNode* Context = nullptr;
};

class THtContextStack : public rtl::TList {
public:
    ~THtContextStack() override;
    // Saves CT and makes CT a new context with the same values.
    void Push(THtContext*& CT);
    // Frees CT and makes the saved top current again.
    void Pop(THtContext*& CT);
    THtContext* Last() const { return Count() ? static_cast<THtContext*>(TList::Last()) : nullptr; }
};

class THtTemplate;
using THtUpdateSectionEvent = std::function<void(THtTemplate* Sender, const UString& SectionName)>;

// Sections nest at most this deep; deeper section markers are dropped.
constexpr int32_t HtTemplateMaxDepth = 200;
// Nested sections over the same data multiply: one rendering renders at most
// this many items and writes at most this many characters, then stops.
constexpr int64_t HtTemplateMaxItems = int64_t(1) << 21;
constexpr int32_t HtTemplateMaxOutput = int32_t(1) << 25;

class THtTemplate : public rtl::TObject {
    QMT_DECLARE_CLASS(THtTemplate)
public:
    explicit THtTemplate(const UString& ATemplate = UString());
    ~THtTemplate() override;
    THtTemplate(const THtTemplate&) = delete;
    THtTemplate& operator=(const THtTemplate&) = delete;

    void Parse(const UString& s);
    // V is not owned; "." is the data root of rendering.
    void SetVariable(const UString& Name, rtl::TObject* V);
    UString Render();
    UString GetVar(const UString& Name);
    IHtNodeListPtr GetSection(const UString& Name);

    const THtUpdateSectionEvent& OnUpdateSection() const { return fOnUpdateSection; }
    void SetOnUpdateSection(THtUpdateSectionEvent Value) { fOnUpdateSection = std::move(Value); }

    THtUpdateSectionEvent fOnUpdateSection;
    std::unique_ptr<THtStringList> Vars;
    std::unique_ptr<THtContextStack> Stack;
    UString FTemplate;
    bool NoTemplate = false;
    THtTemplateItem* Items = nullptr;
    int32_t TemplateSize = 0;
    THtContext* Context = nullptr;

private:
    std::vector<std::unique_ptr<THtTemplateItem>> FAllItems;
    int64_t FItemsLeft = 0;
    int64_t FOutputLeft = 0;  // shared by the section builders of functions
    THtXMLNode* VarNode(UStringView Name) const;
    UString SectionValue(const UString& Name);
    void ParseItems(THtTemplateTokenizer& T);
    void RenderItems(const THtTemplateItem* Item, TFastString& FS);
    void RenderSection(const THtTemplateItem* Item, TFastString& FS);
    void RenderChildren(const THtTemplateItem* Item, const IHtNodeListPtr& L, TFastString& FS);
};

class THtTemplateFunctionContainer : public rtl::TObject {
    QMT_DECLARE_CLASS(THtTemplateFunctionContainer)
public:
    UString Name;  // lower-cased
    THtTemplateFunction F;
    UString Caption;  // as registered
};

// The registry of template functions; nil until the first registration.
extern THtObjectDictionary* HtTemplateFunctions;
void RegisterHtTemplateFunction(const UString& AName, THtTemplateFunction AFunction);

// The folder "include" reads from; only files below it are read. Empty (the
// default): "include" yields nothing.
void SetHtTemplateIncludeRoot(const UString& Root);
UString HtTemplateIncludeRoot();

void httemplates_Initialization();
void httemplates_Finalization();

}  // namespace qmt
