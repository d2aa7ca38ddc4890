// The "control" element: a live control of the host control placed over the
// element's box, made from the document's callback, taken from the form by
// name, or made from a registered class (and component text).
#include <algorithm>
#include "htmldraw.h"
#include "htmldraw/internal.h"
#include "htutils.h"
#include "rtl/debugout.h"
#include "rtl/format.h"
#include "rtl/rtlmath.h"
#include "rtl/typinfo.h"
#include "vcl/reader.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

// The kinds of published properties that attributes set and take back.
bool IsSimpleKind(TTypeKind Kind) {
    // Kinds whose value can pass through an attribute as plain text. Objects, methods and records
    // fall to the default, so a Font property, for instance, is out of reach of attributes and is
    // handled by ApplyFont.
    switch (Kind) {
        case tkInteger:
        case tkInt64:
        case tkChar:
        case tkWChar:
        case tkEnumeration:
        case tkFloat:
        case tkSet:
        case tkString:
        case tkLString:
        case tkWString:
        case tkUString: return true;
        default: return false;
    }
}

// The published property of the control an attribute names, when of a simple kind.
const TPropInfo* SimpleProperty(const vcl::TControl* C, const UString& Name) {
    // Null covers an unknown name as well as a property of another kind, so callers need a single
    // test.
    const TPropInfo* p = GetPropInfo(C, Name);
    return p && p->Type && IsSimpleKind(p->Type->Kind) ? p : nullptr;
}

// Built on first use and shared by SetProperties and StoreProperties, so floats are read and
// written with the same settings.
const TFormatSettings& PointSettings() {
    static const TFormatSettings s = TFormatSettings::Create();
    return s;
}

void LogSkipped(const UString& Element, const UString& Prop, const UString& Value, const UString& Why) {
    OutputDebugString(Format(u"control %s: property %s not set to \"%s\": %s", {Element, Prop, Value, Why}));
}

// Whether Inner is Outer or lies inside it.
bool Contains(const vcl::TControl* Outer, const vcl::TControl* Inner) {
    // Walks up the parents from Inner. CreateControl uses it before reparenting, since putting a
    // control inside itself or its own descendant would close the parent chain into a loop.
    for (const vcl::TControl* c = Inner; c; c = c->Parent())
        if (c == Outer) return true;
    return false;
}

}  // namespace

const THtmlNodeClass& TControlElement::StaticClass() {
    static const THtmlNodeClassOf<TControlElement> cls("TControlElement", &TElement::StaticClass());
    return cls;
}
const THtNodeClass* TControlElement::ClassType() const { return &StaticClass(); }

TControlElement::TControlElement() = default;

// Deletes the control only if the element owns it; a control borrowed from the form lives on.
TControlElement::~TControlElement() { ReleaseControl(true); }

// Lets go of the control; Free is false when the control is already being destroyed elsewhere. The
// fields are cleared and the notification removed before the delete, so nothing triggered by the
// destruction can find the dying control through this element or release it twice.
void TControlElement::ReleaseControl(bool Free) {
    vcl::TControl* c = Control;
    if (!c) return;
    Control = nullptr;
    const bool owned = fOwnsControl;
    fOwnsControl = false;
    if (fLink) fLink->RemoveFreeNotification(c);
    if (Free && owned) delete c;
}

void TControlElement::AdoptControl(vcl::TControl* AControl, bool Owned) {
    Control = AControl;
    fOwnsControl = Owned;
    // Negative means not measured yet; the next ApplyFont sets the font size and then records the
    // height.
    fNaturalHeight = -1;
    // Its owner or parent may free it first: the element then never frees it again.
    if (!fLink)
        fLink = std::make_unique<TFreeWatch>([this](TComponent* Freed) {
            // The comparison ignores a notice about a control the element no longer holds.
            if (Freed == Control) ReleaseControl(false);
        });
    fLink->FreeNotification(AControl);
}

void TControlElement::ParseAttribute(const UString& Param, const UString& Value) {
    TElement::ParseAttribute(Param, Value);
    if (Param == u"name") Name = Value;
}

void TControlElement::StyleFinished() {
    // An inline box could not take the control's width and height; other display values from the
    // style are kept.
    if (fStyle && fStyle->fDisplay == dsInline) fStyle->fDisplay = dsInlineBlock;
}

bool TControlElement::HasIntrinsicSize(float& W, float& H, bool& KeepAspect) {
    KeepAspect = false;
    // W and H stay untouched when there is no control.
    if (!Control) return false;
    W = float(Control->Width());
    H = float(Control->Height());
    return true;
}

void TControlElement::CalcBoxes(TFlow* Flow) {
    // Must come before the children are hidden below, because CreateControl reads the component
    // text from them. While there is no control, each layout tries again, also after the control
    // was freed by its owner.
    if (!Control && Document && !Document->Paged) CreateControl();
    // The text inside (component text, say) is no content of the box: the
    // children are out of reach while the box is built.
    THtNodeList* kids = fNodes;
    fNodes = nullptr;
    // Runs on every way out, so the children come back even if the layout throws.
    auto back = Finally([this, kids] {
        delete fNodes;  // a list asked for meanwhile is empty
        fNodes = kids;
    });
    TElement::CalcBoxes(Flow);
}

void TControlElement::CreateControl() {
    THtDocument* D = Document;
    if (!D || Control || D->Paged) return;
    vcl::TControl* host = D->Control;
    if (host && host->ComponentState().Contains(csDesigning)) return;
    auto* hostWin = dynamic_cast<vcl::TWinControl*>(host);
    // A page from the net gets controls only from its host's callback.
    const bool remote = HtIsRemoteFile(D->CurrentFile);
    // 1. A control of the form, by name, used as it is.
    if (!remote && !Name.empty() && hostWin)
        if (auto* form = dynamic_cast<vcl::TWinControl*>(host->Owner()))
            if (vcl::TControl* found = form->FindChildControl(Name, true); found && !Contains(found, host)) {
                found->SetParent(hostWin);
                AdoptControl(found, false);
                return;
            }
    vcl::TControl* made = nullptr;
    // When the callback is set it decides alone: if it leaves made null, no registered class is
    // tried.
    if (D->OnCreateControl) {
        // 2. The host's own.
        D->OnCreateControl(this, made);
    } else if (!remote && hostWin) {
        // 3. A registered control class, and component text.
        const UString type = GetAttribute(u"type");
        // With the type "internal" no class is looked up: the component text alone has to produce
        // the control, and the host becomes its owner.
        const bool internal = SameText(type, u"internal");
        TComponent* owner = internal ? host : host->Owner();
        // The class check keeps registered components that are not controls from being created.
        if (const TClass* cls = internal ? nullptr : GetClass(type); cls && cls->InheritsFrom(&vcl::TControl::StaticClass()))
            made = dynamic_cast<vcl::TControl*>(vcl::CreateComponent(cls, owner));
        const UString text = Trim(TextContent());
        if (text.starts_with(u"object ") && (made || internal)) {
            try {
                TComponent* c = vcl::ReadComponentText(text, made, owner, &vcl::TControl::StaticClass());
                made = static_cast<vcl::TControl*>(c);
            } catch (const Exception& E) {
                OutputDebugString(u"control " + Name + u": " + E.Message());
                delete made;
                made = nullptr;
            }
        }
    }
    if (!made) return;
    // From here the element owns the control, one handed over by the callback included, and
    // deletes it on release.
    AdoptControl(made, true);
    // 4. Sizes from the style, the host as parent, the attributes as properties.
    if (fStyle) {
        if (!fStyle->Width.GetAuto() && LayoutPx(fStyle->Width) > 0) made->SetWidth(LayoutPx(fStyle->Width));
        if (!fStyle->Height.GetAuto() && LayoutPx(fStyle->Height) > 0) made->SetHeight(LayoutPx(fStyle->Height));
    }
    if (hostWin && !Contains(made, hostWin)) made->SetParent(hostWin);
    // After the style sizes, so an attribute that names a size property has the last word.
    SetProperties();
    // 5.
    ApplyFont();
    if (D->AfterControlCreated) D->AfterControlCreated(this, made);
}

void TControlElement::SetProperties() {
    if (!Control || !fAttributes) return;
    // A copy, so a property setter that leads to a change of the attributes can't disturb the
    // loop.
    const std::vector<THtAttribute> list = fAttributes->List;
    for (const THtAttribute& a : list) {
        const TPropInfo* p = SimpleProperty(Control, a.Name);
        if (!p || !p->IsWritable()) continue;
        Variant v;
        bool ok = true;
        switch (p->Type->Kind) {
            case tkInteger:
            case tkInt64: {
                int64_t i = 0;
                ok = TryStrToInt64(Trim(a.Value), i);
                v = Variant(i);
                break;
            }
            case tkEnumeration:
                // Enumeration values are given by name; an unknown name yields a negative index
                // and is logged, and the property keeps its value.
                ok = p->Type->EnumType && GetEnumValue(p->Type, Trim(a.Value)) >= 0;
                v = Variant(Trim(a.Value));
                break;
            case tkFloat: {
                double d = 0;
                ok = TryStrToFloat(Trim(a.Value), d, PointSettings());
                v = Variant(d);
                break;
            }
            // Strings, characters and sets go over as text; a failed conversion surfaces as an
            // exception and is logged below.
            default: v = Variant(a.Value); break;
        }
        if (!ok) {
            LogSkipped(Name, p->Name, a.Value, u"not a value of its type");
            continue;
        }
        try {
            p->SetValue(Control, v);
        } catch (const Exception& E) {
            LogSkipped(Name, p->Name, a.Value, E.Message());
        }
    }
}

void TControlElement::ApplyFont() {
    if (!Control || !Document) return;
    const TPropInfo* p = GetPropInfo(Control, u"Font");
    if (!p || !p->Type || p->Type->Kind != tkClass || !p->IsReadable()) return;
    auto* font = dynamic_cast<vcl::TFont*>(p->GetValue(Control).AsObject());
    if (font && fStyle) {
        // Pixels to points at 96 per inch, times the document scale: 16 px gives 12 points at
        // scale 1 and 18 at scale 1.5.
        const int32_t size = MathRound(double(fStyle->FontSize.GetFPixels()) * 72 / 96 * HtDocumentScale(Document));
        // The size is compared without its sign and set only on a difference, except the first
        // time, when it is always set before the height is measured.
        if (size != std::abs(font->Size()) || fNaturalHeight < 0) font->SetSize(size);
    }
    if (fNaturalHeight < 0) fNaturalHeight = Control->Height();
}

void TControlElement::BeforeDocumentPaint() {
    THtDocument* D = Document;
    if (!Control || !D) return;
    // Comes first because it fills fNaturalHeight, which the bounds below need.
    ApplyFont();
    const TRectF inner = InnerRect();
    const float scale = HtDocumentScale(D);
    const TPoint p = ClientToDestCanvas(TPoint{Round32(inner.Left), Round32(inner.Top)});
    // A difference of one pixel is left alone, so rounding doesn't move the control at every
    // paint; two pixels move it. At scale 1.5 an inner width of 200 becomes 300, and a natural
    // height of 24 becomes 36.
    if (std::abs(Control->Left() - p.X) > 1 || std::abs(Control->Top() - p.Y) >= 2)
        Control->SetBounds(p.X, p.Y, Round32(InnerWidth * scale), Round32(fNaturalHeight * scale));
}

// The reverse of SetProperties: writes current property values back into the attributes. Only
// attributes the element already has are updated; a property changed without one is not saved.
void TControlElement::StoreProperties() {
    if (!Control || !fAttributes) return;
    // The copy is needed here because SetAttr changes the attributes during the loop.
    const std::vector<THtAttribute> list = fAttributes->List;
    for (const THtAttribute& a : list) {
        const TPropInfo* p = SimpleProperty(Control, a.Name);
        if (!p || !p->IsReadable()) continue;
        UString text;
        try {
            const Variant v = p->GetValue(Control);
            switch (p->Type->Kind) {
                case tkInteger:
                case tkInt64: text = IntToStr(v.AsInt64()); break;
                case tkEnumeration: text = GetEnumName(p->Type, v.AsInteger()); break;
                // A decimal comma is turned into a point, so 1,5 is saved as 1.5.
                case tkFloat: text = StringReplaceAll(FloatToStr(v.AsDouble(), PointSettings()), u",", u"."); break;
                case tkSet: text = SetToString(p->Type, v.AsUInt64()); break;
                default: text = v.AsString(); break;
            }
        } catch (const Exception&) {
            // A value that can't be read leaves the attribute with its old text.
            continue;
        }
        SetAttr(a.Name, text);
    }
}

void TControlElement::FastInnerHTML(TFastString& FS) {
    // Saving keeps the control's state.
    StoreProperties();
    TElement::FastInnerHTML(FS);
}

}  // namespace qmt
