/*
 * Builds live components from the text form of a form file by recursive descent. One position
 * moves forward through the text while ReadObject handles an object's header and body, calling
 * itself for nested objects and ReadValue for what follows an equals sign. Each value is applied
 * through the type information as soon as it is read, so properties take effect in text order.
 * Components come from CreateComponent, which finds their constructor in the same type
 * information, so their classes must be registered there first. The components made are listed as
 * they appear, and an exception on the way deletes them before it leaves the reader.
 */
#include "reader.h"
#include <memory>
#include <mutex>
#include <vector>
#include "comboboxes.h"
#include "controls.h"
#include "datetimepicker.h"
#include "edits.h"
#include "extctrls.h"
#include "forms.h"
#include "listboxes.h"
#include "memos.h"
#include "rtl/format.h"
#include "rtl/stringlist.h"
#include "rtl/typinfo.h"
#include "stdctrls.h"

namespace qmt::vcl {

using namespace qmt::rtl;

namespace {

// Code units above 0x7F count as letters, so names in other scripts pass, and so do both halves of
// a surrogate pair.
bool IsIdentStart(UChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c > 0x7F; }
bool IsIdentChar(UChar c) { return IsIdentStart(c) || (c >= u'0' && c <= u'9'); }
bool IsDigit(UChar c) { return c >= u'0' && c <= u'9'; }

[[noreturn]] void Fail(const UString& Why) { throw EReadError(Why); }

// Numbers of component text always have a decimal point.
const TFormatSettings& PointSettings() {
    static const TFormatSettings s = TFormatSettings::Create();
    return s;
}

// A property value of the text.
struct TTextValue {
    enum TKind : uint8_t { vkInteger, vkFloat, vkString, vkIdent, vkSet, vkList } Kind = vkInteger;
    int64_t Int = 0;
    double Float = 0;
    UString Text;                   // strings, identifiers, sets as "[a,b]"
    std::vector<TTextValue> Items;  // lists
};

// Reads one text in one pass. The text is held by reference and must outlive the reader.
class TComponentTextReader {
public:
    TComponentTextReader(const UString& Text, const TClass* BaseClass) : FText(Text), FBaseClass(BaseClass) {}

    // A Root passed in is not entered in FMade, so the cleanup leaves it to its maker. Text left
    // over after a complete object counts as a failure too and costs the finished components.
    TComponent* Read(TComponent* Root, TComponent* AOwner) {
        SkipBlanks();
        try {
            TComponent* r = ReadObject(Root, AOwner, nullptr, 1);
            SkipBlanks();
            if (FPos < FText.size()) Fail(u"Text after the end of the object");
            return r;
        } catch (...) {
            // Newest first: nested components go before what holds them.
            for (auto it = FMade.rbegin(); it != FMade.rend(); ++it) delete *it;
            throw;
        }
    }

private:
    // Line ends are blanks like the others, so the layout of the text carries no meaning. A single
    // slash is not skipped and fails in whatever reads next.
    void SkipBlanks() {
        while (FPos < FText.size()) {
            const UChar c = FText[FPos];
            if (c <= u' ')
                ++FPos;
            else if (c == u'/' && FPos + 1 < FText.size() && FText[FPos + 1] == u'/') {
                while (FPos < FText.size() && FText[FPos] != u'\n') ++FPos;
            } else
                break;
        }
    }
    // Moves past blanks even when the answer is no, but leaves the character itself unread.
    // Callers rely on both: they step over a match themselves, and otherwise stand on the next
    // token or at the end of the text.
    bool AtChar(UChar c) {
        SkipBlanks();
        return FPos < FText.size() && FText[FPos] == c;
    }
    void Expect(UChar c) {
        if (!AtChar(c)) Fail(Format(u"'%s' expected", {UString(1, c)}));
        ++FPos;
    }
    UString Ident() {
        SkipBlanks();
        if (FPos >= FText.size() || !IsIdentStart(FText[FPos])) Fail(u"Identifier expected");
        const size_t start = FPos;
        while (FPos < FText.size() && IsIdentChar(FText[FPos])) ++FPos;
        return FText.substr(start, FPos - start);
    }
    // An identifier, or dotted ones ("Font.Name").
    UString DottedIdent() {
        UString s = Ident();
        // The dot must follow the name directly, while blanks after it are skipped by Ident:
        // "Font. Name" is one path, but "Font .Name" ends after "Font".
        while (FPos < FText.size() && FText[FPos] == u'.') {
            ++FPos;
            s += u'.';
            s += Ident();
        }
        return s;
    }
    // Compares the whole word without regard to case, so "EndColor" is not taken for "end". The
    // word stays unread; the caller consumes it with Ident.
    bool AtKeyword(UStringView Word) {
        SkipBlanks();
        size_t end = FPos;
        while (end < FText.size() && IsIdentChar(FText[end])) ++end;
        return SameText(UStringView(FText).substr(FPos, end - FPos), Word);
    }

    // Enclosing is the outermost object at every nested level, not the direct container: it
    // becomes the owner. The direct container is the last entry of FParents and becomes the visual
    // parent.
    TComponent* ReadObject(TComponent* Root, TComponent* AOwner, TComponent* Enclosing, int32_t Depth) {
        // The outermost object has depth 1, so 32 levels pass and the 33rd is refused, which
        // bounds the recursion.
        if (Depth > MaxComponentDepth) Fail(u"Objects nested too deeply");
        if (!AtKeyword(u"object")) Fail(u"\"object\" expected");
        Ident();
        // The name may be missing: in "object TPanel" the single word is the class, and the
        // component keeps the name it was made with.
        UString name = Ident(), className;
        if (AtChar(u':')) {
            ++FPos;
            className = Ident();
        } else {
            className = name;
            name.clear();
        }
        TComponent* obj = nullptr;
        const TClass* cls = GetClass(className);
        if (Depth == 1 && Root) {
            // The text may name the class of Root or one of its ancestors. A class missing from
            // the type information can still match Root by its exact name, letter case aside.
            if (!(cls ? Root->InheritsFrom(cls) : SameText(Root->ClassName(), className)))
                Fail(Format(u"%s is no %s", {Root->ClassName(), className}));
            obj = Root;
        } else {
            if (!cls) Fail(Format(u"Class %s not found", {className}));
            // BaseClass restricts the outermost object alone; nested ones may be of any component
            // class.
            const TClass* base = Depth == 1 && FBaseClass ? FBaseClass : &TComponent::StaticClass();
            if (!cls->InheritsFrom(base)) Fail(Format(u"%s is no %s", {className, base->ClassName()}));
            obj = CreateComponent(cls, Depth == 1 ? AOwner : Enclosing ? Enclosing : AOwner);
            if (!obj) Fail(Format(u"Class %s cannot be made", {className}));
            // Listed at once, so that a failure in the name, the properties or a nested object
            // still frees it.
            FMade.push_back(obj);
        }
        if (!name.empty()) try {
                obj->SetName(name);
            } catch (const Exception& E) {
                Fail(E.Message());
            }
        // Nested objects belong to the root.
        TComponent* root = Depth == 1 ? obj : Enclosing;
        // At depth 1 FParents is still empty, and back() would be undefined. The parent is set
        // before the body is read, so the properties are applied to a control already in place.
        // Components that are not controls are left without a parent.
        if (Depth > 1)
            if (auto* c = dynamic_cast<TControl*>(obj))
                if (auto* p = dynamic_cast<TWinControl*>(FParents.back())) c->SetParent(p);
        // Must come after the parent lookup above, or the object would find itself as its own
        // parent.
        FParents.push_back(obj);
        for (;;) {
            SkipBlanks();
            if (FPos >= FText.size()) Fail(u"\"end\" expected");
            // The two keywords are tested before property names, so properties and nested objects
            // may come in any order up to the matching "end".
            if (AtKeyword(u"end")) {
                Ident();
                break;
            }
            if (AtKeyword(u"object")) {
                // The result can be dropped: the new component is owned by the outermost object
                // and listed in FMade.
                ReadObject(nullptr, AOwner, root, Depth + 1);
                continue;
            }
            const UString prop = DottedIdent();
            Expect(u'=');
            SetProperty(obj, prop, ReadValue(0));
        }
        FParents.pop_back();
        return obj;
    }

    // The first character decides the kind. Depth counts nested lists and starts at 0 for each
    // property, apart from the depth of objects.
    TTextValue ReadValue(int32_t Depth) {
        if (Depth > MaxComponentDepth) Fail(u"Values nested too deeply");
        SkipBlanks();
        if (FPos >= FText.size()) Fail(u"Value expected");
        TTextValue v;
        const UChar c = FText[FPos];
        if (c == u'\'' || c == u'#') {
            v.Kind = TTextValue::vkString;
            for (;;) {
                ReadStringPart(v.Text);
                // Pieces joined by a plus sign may stand on separate lines, since AtChar skips
                // line ends: 'ab' + 'cd' gives abcd. After the plus another string piece is
                // required.
                if (!AtChar(u'+')) break;
                ++FPos;
                SkipBlanks();
            }
        } else if (c == u'(') {
            ++FPos;
            v.Kind = TTextValue::vkList;
            // Items are separated by blanks alone; a comma is refused as an unsupported value.
            while (!AtChar(u')')) {
                if (FPos >= FText.size()) Fail(u"')' expected");
                v.Items.push_back(ReadValue(Depth + 1));
            }
            ++FPos;
        } else if (c == u'[') {
            ++FPos;
            v.Kind = TTextValue::vkSet;
            v.Text = u"[";
            while (!AtChar(u']')) {
                // Past the first name the text is longer than its bracket, so a comma is due. "[
                // a, b ]" is stored as "[a,b]", "[]" stays empty, and "[a,]" fails because a name
                // must follow the comma.
                if (v.Text.size() > 1) {
                    Expect(u',');
                    v.Text += u',';
                }
                v.Text += Ident();
            }
            ++FPos;
            v.Text += u']';
        } else if (IsIdentStart(c)) {
            v.Kind = TTextValue::vkIdent;
            v.Text = DottedIdent();
        } else if (IsDigit(c) || c == u'-' || c == u'+' || c == u'$') {
            const size_t start = FPos;
            ++FPos;
            bool isFloat = false;
            while (FPos < FText.size()) {
                const UChar d = FText[FPos];
                // A sign belongs to the number only right after an exponent letter: "1E-5" is one
                // float, while "5-3" stops after the 5. After a leading $ the letter E is a digit,
                // so "$1E" stays an integer. Other letters are taken in as well, so that "12abc"
                // reaches the conversion whole instead of leaving "abc" behind as a property name.
                if (d == u'.' || ((d == u'e' || d == u'E') && FText[start] != u'$') ||
                    ((d == u'-' || d == u'+') && (FText[FPos - 1] == u'e' || FText[FPos - 1] == u'E')))
                    isFloat = true;
                else if (!IsIdentChar(d))
                    break;
                ++FPos;
            }
            const UString number = FText.substr(start, FPos - start);
            if (isFloat) {
                v.Kind = TTextValue::vkFloat;
                if (!TryStrToFloat(number, v.Float, PointSettings())) Fail(u"Invalid number " + number);
            } else if (!TryStrToInt64(number, v.Int))
                Fail(u"Invalid number " + number);
        } else
            Fail(u"Unsupported property value");
        return v;
    }

    // 'text' with '' for a quote, and #code characters, run together.
    void ReadStringPart(UString& S) {
        bool any = false;
        while (FPos < FText.size()) {
            if (FText[FPos] == u'\'') {
                ++FPos;
                for (;;) {
                    if (FPos >= FText.size() || FText[FPos] == u'\n') Fail(u"Unterminated string");
                    if (FText[FPos] == u'\'') {
                        // A doubled quote stands for one and does not end the string: 'it''s'
                        // gives it's.
                        if (FPos + 1 < FText.size() && FText[FPos + 1] == u'\'') {
                            S += u'\'';
                            FPos += 2;
                            continue;
                        }
                        ++FPos;
                        break;
                    }
                    S += FText[FPos++];
                }
            } else if (FText[FPos] == u'#') {
                ++FPos;
                const size_t start = FPos;
                while (FPos < FText.size() && IsDigit(FText[FPos])) ++FPos;
                int32_t code = 0;
                // Five digits at most keep the conversion far from overflow, and the last test
                // cuts 99999 down to 65535. A code is one UTF-16 unit, so a character above U+FFFF
                // takes two: #55357#56832 is U+1F600.
                if (FPos == start || FPos - start > 5 || !TryStrToInt(FText.substr(start, FPos - start), code) ||
                    code > 0xFFFF)
                    Fail(u"Invalid character code");
                S += UChar(code);
            } else
                break;
            any = true;
        }
        if (!any) Fail(u"String expected");
    }

    // Walks every part of the path but the last through object properties, then sets the last on
    // the object reached: for "Font.Name" it fetches Font and sets Name there.
    void SetProperty(TObject* Obj, const UString& Path, const TTextValue& V) {
        TObject* target = Obj;
        UStringView rest = Path;
        for (size_t dot = rest.find(u'.'); dot != UStringView::npos; dot = rest.find(u'.')) {
            const UStringView part = rest.substr(0, dot);
            const TPropInfo* p = FindProperty(target->ClassType(), part);
            if (!p || !p->Type || p->Type->Kind != tkClass) Fail(Format(u"Property %s does not exist", {Path}));
            target = p->GetValue(target).AsObject();
            if (!target) Fail(Format(u"Property %s does not exist", {Path}));
            rest = rest.substr(dot + 1);
        }
        if (V.Kind == TTextValue::vkList) {
            auto* strings = dynamic_cast<TStrings*>(target);
            if (!strings || !SameText(rest, u"Strings")) Fail(Format(u"Property %s takes no list", {Path}));
            // The list replaces what the strings held. Items are added one by one, so a wrong item
            // leaves the earlier ones in place when the error is raised.
            strings->Clear();
            for (const TTextValue& item : V.Items) {
                if (item.Kind != TTextValue::vkString) Fail(Format(u"Strings expected for %s", {Path}));
                strings->Add(item.Text);
            }
            return;
        }
        Variant value;
        switch (V.Kind) {
            case TTextValue::vkInteger: value = Variant(V.Int); break;
            case TTextValue::vkFloat: value = Variant(V.Float); break;
            case TTextValue::vkIdent:
                // True and False become booleans; other identifiers go on as text for SetPropValue
                // to resolve, as do strings and sets.
                if (SameText(V.Text, u"True") || SameText(V.Text, u"False"))
                    value = Variant(SameText(V.Text, u"True"));
                else
                    value = Variant(V.Text);
                break;
            default: value = Variant(V.Text); break;
        }
        try {
            SetPropValue(target, rest, value);
        } catch (const Exception& E) {
            // Raised again as a read error that carries the full path, since the original message
            // need not say which property of the text was meant.
            Fail(Format(u"Error reading %s: %s", {Path, E.Message()}));
        }
    }

    const UString& FText;
    const TClass* FBaseClass;
    size_t FPos = 0;
    std::vector<TComponent*> FMade;
    // The objects whose bodies are being read, outermost first.
    std::vector<TComponent*> FParents;
};

}  // namespace

TComponent* ReadComponentText(const UString& Text, TComponent* Root, TComponent* AOwner, const TClass* BaseClass) {
    // The limit counts characters, not bytes, and is checked before parsing starts, so nothing has
    // been made yet.
    if (Text.size() > MaxComponentTextLength) throw EReadError(u"Component text too long");
    TComponentTextReader reader(Text, BaseClass);
    return reader.Read(Root, AOwner);
}

TComponent* CreateComponent(const TClass* Cls, TComponent* AOwner) {
    if (!Cls || !Cls->InheritsFrom(&TComponent::StaticClass())) return nullptr;
    const TClassTypeInfo* info = GetClassInfo(Cls);
    if (!info) return nullptr;
    for (const TMethodInfo& m : info->DeclaredMethods()) {
        // The first constructor that fits decides the result; no further one is tried if its
        // object turns out to be no component.
        if (m.Kind != mkConstructor || !SameText(m.Name, u"Create") || m.ParamCount() != 1) continue;
        Variant args[] = {Variant(static_cast<TObject*>(AOwner))};
        TObject* o = m.Invoke(nullptr, args).AsObject();
        auto* c = dynamic_cast<TComponent*>(o);
        if (!c) delete o;
        return c;
    }
    return nullptr;
}

void RegisterComponentClasses() {
    static std::once_flag once;
    // Threads arriving during the first call wait until the registration is complete. If it
    // throws, the next call runs it again.
    std::call_once(once, [] {
        RegisterControlClasses();
        RegisterFormClasses();
        RegisterStdCtrlsClasses();
        RegisterExtCtrlsClasses();
        RegisterEditClasses();
        RegisterComboBoxClasses();
        RegisterDateTimePickerClasses();
        RegisterListBoxClasses();
        RegisterMemoClasses();
    });
}

}  // namespace qmt::vcl
