// Selects: the options' keys and texts, the display value, and the value
// printed in paged output.
#include <cmath>
#include "htclasses.h"
#include "htclasses/internal.h"
#include "htmldraw/internal.h"
#include "rtl/rtlmath.h"
#include "vcl/comboboxes.h"
#include "vcl/messages.h"

namespace qmt {

using namespace qmt::rtl;

const THtmlNodeClass& TSelectElement::StaticClass() {
    static const THtmlNodeClassOf<TSelectElement> cls("TSelectElement", &TBaseInputElement::StaticClass());
    return cls;
}
const THtNodeClass* TSelectElement::ClassType() const { return &StaticClass(); }

void TSelectElement::AfterParse() {
    TBaseInputElement::AfterParse();
    // Reset first, because SetInnerHTML runs this again and the old options would otherwise be
    // listed twice.
    DefaultSelectedIndex = -1;
    fKeys.Clear();
    fValues.Clear();
    // Looks at direct children only, so an option nested deeper is not listed.
    for (int32_t i = 0; i < Count(); ++i) {
        auto* o = dynamic_cast<TElement*>(GetNode(i));
        if (!o || o->Tag() != u"option") continue;
        // fKeys and fValues grow together here, so one index means the same option in both; the
        // node goes along so that its text and selected attribute can be reached later.
        fKeys.AddObject(o->GetAttribute(u"value"), o);
        fValues.Add(o->GetInnerHTML());
        // With several options selected, the last one wins.
        if (o->HasAttribute(u"selected")) DefaultSelectedIndex = fValues.Count() - 1;
    }
}

void TSelectElement::SetInnerHTML(const UString& s) {
    TBaseInputElement::SetInnerHTML(s);
    // The lists must be rebuilt before anything reads them, since fKeys still points at the option
    // nodes of the old content.
    AfterParse();
    if (!Control()) return;
    // The order matters: the new default width feeds UpdateControlWidth, and the items are loaded
    // last because that call may recreate the list box's window.
    CalcDefaultWidth();
    UpdateControlWidth();
    LoadItemstoControl();
}

void TSelectElement::AddString(const UString& s) {
    // An added string gets no key, so fValues can be longer than fKeys; this is why code that
    // reads fKeys checks the index against its own count.
    fValues.Add(s);
    if (Combo()) Combo()->Items()->Add(s);
    if (ListBox()) ListBox()->Items()->Add(s);
}

// Null both before the control exists and when it is a list box.
vcl::TComboBox* TSelectElement::Combo() const { return dynamic_cast<vcl::TComboBox*>(fControl.get()); }

void TSelectElement::ScrolltoBottom() {
    if (ListBox() && ListBox()->Items()->Count() > 0) ListBox()->SetItemIndex(ListBox()->Items()->Count() - 1);
}

// The text of entry i without markup: from the option node if there is one, else the string as
// added. An index out of range, such as -1 for no selection, gives an empty string.
UString TSelectElement::PlainText(int32_t i) const {
    if (i < 0 || i >= fValues.Count()) return UString();
    if (i < fKeys.Count())
        if (auto* o = dynamic_cast<TElement*>(fKeys.Objects(i))) return o->TextContent();
    return fValues.Strings(i);
}

void TSelectElement::CalcBoxes(TFlow* Flow) {
    // The control has to exist before the layout, which takes its size through HasIntrinsicSize.
    CreateControl();
    TBaseInputElement::CalcBoxes(Flow);
}

void TSelectElement::CreateControl() {
    THtDocument* D = Document;
    TElementStyle* S = Style();
    // Paged output gets no window; DrawInnerElements prints the value instead.
    if (!D || !S || D->Paged) return;
    auto* host = dynamic_cast<vcl::TWinControl*>(D->Control.get());
    if (!host || host->ComponentState().Contains(csDesigning)) return;
    if (!Control()) {
        // The mere presence of size picks the list box, whatever its value.
        fIsCombo = !HasAttribute(u"size");
        const float scale = HtDocumentScale(D);
        const float fontPx = S->FontSize.GetFPixels();
        const float width = S->Width.GetAuto() ? float(DefaultWidth + 24) : S->Width.GetFPixels();
        vcl::TWinControl* c = nullptr;
        if (fIsCombo) {
            auto* combo = new vcl::TComboBox(host);
            combo->OnChange = [this](TObject*) { OnChange(); };
            c = combo;
        } else {
            auto* list = new TInternalListBox(host);
            list->SurfaceScale = scale;
            list->Document = D;
            // A negative height sets the character height, without the font's internal leading.
            list->Font()->SetHeight(-Round32(fontPx * scale));
            list->SetMultiSelect(HasAttribute(u"multiple"));
            list->OnClick = [this](TObject*) { OnChange(); };
            c = list;
        }
        // Stays hidden until BeforeDocumentPaint has it placed and shown through PlaceControl.
        c->SetVisible(false);
        c->SetParent(host);
        fControl.Set(c);
        if (!S->FontName.empty()) c->Font()->SetName(S->FontName);
        // Pixels to points at 96 dpi: a 16 pixel font at scale 1 gives 12 points.
        c->Font()->SetSize(ClampedPx(fontPx * 72 / 96 * scale));
        const TRectF R = InnerRect();
        const float left = (R.Left + GetSurfaceLeft()) * scale, top = (R.Top + GetSurfaceTop() + fontPx / 4) * scale;
        int32_t h = c->Height();
        if (ListBox()) {
            // Four rows of a 16 pixel font at scale 1 give a height of 64; a missing or invalid
            // size keeps the control's own height.
            if (const int32_t rows = PositiveInt(GetAttribute(u"size"))) h = ClampedPx(rows * fontPx * scale);
        }
        c->SetBounds(ClampedPx(left), ClampedPx(top), ClampedPx(width * scale), h);
        if (GetAttribute(u"border") == u"0") {
            if (Combo()) {
                Combo()->SetBevelKind(vcl::bkNone);
                Combo()->SetBevelInner(vcl::bvNone);
                Combo()->SetBevelOuter(vcl::bvNone);
            } else
                ListBox()->SetBorderStyle(vcl::bsNone);
        }
        // Filled before the callback, so that AfterControlCreated sees the control with its items.
        LoadItemstoControl();
        if (D->AfterControlCreated) D->AfterControlCreated(this, c);
    }
}

void TSelectElement::LoadItemstoControl() {
    if (Combo()) {
        Combo()->SetDropDownCount(20);
        Combo()->SetStyle(vcl::csDropDownList);
        // A combo box shows plain strings, so markup is taken out here; the list box below gets
        // the inner HTML, which TInternalListBox renders item by item.
        TStringList shown;
        for (int32_t i = 0; i < fValues.Count(); ++i) shown.Add(PlainText(i));
        Combo()->SetItems(&shown);
        if (DefaultSelectedIndex >= 0) Combo()->SetItemIndex(DefaultSelectedIndex);
    } else if (ListBox()) {
        ListBox()->SetItems(&fValues);
        // A multiple select marks every option with the selected attribute, a single one just the
        // last of them, kept in DefaultSelectedIndex.
        if (ListBox()->MultiSelect()) {
            for (int32_t i = 0; i < fKeys.Count(); ++i)
                if (auto* o = dynamic_cast<TElement*>(fKeys.Objects(i)); o && o->HasAttribute(u"selected"))
                    ListBox()->SetSelected(i, true);
        } else if (DefaultSelectedIndex >= 0)
            ListBox()->SetItemIndex(DefaultSelectedIndex);
    }
}

void TSelectElement::UpdateControlWidth() {
    vcl::TWinControl* c = Control();
    TElementStyle* S = Style();
    if (!c || !S || !S->Width.GetAuto()) return;
    // DefaultWidth is measured at scale 1 and the 24 pixels are not scaled: 100 at scale 1.5 gives
    // 174. A style with a width of its own never gets here.
    float w = DefaultWidth * HtDocumentScale(Document) + 24;
    if (!S->MaxWidth.GetAuto()) w = std::min(w, S->MaxWidth.GetFPixels());
    if (ClampedPx(w) == c->Width()) return;
    c->SetWidth(ClampedPx(w));
    if (ListBox()) ListBox()->RecreateWnd();
}

void TSelectElement::BeforeDocumentPaint() {
    vcl::TWinControl* c = Control();
    TElementStyle* S = Style();
    if (!c || !S || !Document || LineBlocks.Count() == 0) return;
    const float scale = HtDocumentScale(Document);
    const int32_t size = ClampedPx(S->FontSize.GetFPixels() * 72 / 96 * scale);
    // Set only on a real change, since this runs before every paint and a new font makes the
    // control lay itself out again.
    if (size != c->Font()->Size()) c->Font()->SetSize(size);
    if (ListBox()) ListBox()->SetItemHeight(std::abs(c->Font()->Height()));
    PlaceControl(this, c);
}

void TSelectElement::Focus() {
    TBaseInputElement::Focus();
    if (vcl::TWinControl* c = Control()) c->SetFocus();
}

// A value is the option's key, or its text when the key is empty or the entry was added without
// one. Several selected items are joined with commas, such as "a,c"; without a control the value
// is empty.
UString TSelectElement::GetValue() {
    auto keyOrText = [this](int32_t i) {
        const UString k = i >= 0 && i < fKeys.Count() ? fKeys.Strings(i) : UString();
        return k.empty() ? PlainText(i) : k;
    };
    if (Combo()) {
        const int32_t i = Combo()->ItemIndex();
        const UString k = i >= 0 && i < fKeys.Count() ? fKeys.Strings(i) : UString();
        return k.empty() ? Combo()->Text() : k;
    }
    if (!ListBox()) return UString();
    if (!ListBox()->MultiSelect()) return keyOrText(ListBox()->ItemIndex());
    UString v;
    for (int32_t i = 0; i < ListBox()->Items()->Count(); ++i)
        if (ListBox()->Selected(i)) {
            if (!v.empty()) v += u',';
            v += keyOrText(i);
        }
    return v;
}

void TSelectElement::SetValue(const UString& Value) {
    // A value that is no option's key gives index -1, which clears the selection.
    if (Combo()) Combo()->SetItemIndex(fKeys.IndexOf(Value));
}

bool TSelectElement::GetDisabled() {
    vcl::TWinControl* c = Control();
    // A select without a control counts as enabled.
    return c && !c->Enabled();
}

void TSelectElement::SetDisabled(bool Value) {
    if (vcl::TWinControl* c = Control()) c->SetEnabled(!Value);
}

void TSelectElement::OnChange() {
    // A "change" handler may alter the control and so come back here; the flag stops that
    // recursion, and the guard below resets it even if the handler throws.
    if (fInChange || !Document) return;
    fInChange = true;
    auto done = Finally([this] { fInChange = false; });
    // The handler runs before the markup is updated: GetValue already gives the new choice, read
    // from the control, while the selected attributes still show the old one.
    RunImmediateEvent(u"change");
    StyleChanged();
    // The choice goes into the markup: each option's selected follows its item.
    for (int32_t i = 0; i < fKeys.Count(); ++i) {
        auto* o = dynamic_cast<TElement*>(fKeys.Objects(i));
        if (!o) continue;
        const bool on = Combo() ? Combo()->ItemIndex() == i : ListBox() && ListBox()->Selected(i);
        if (on)
            o->SetAttr(u"selected", u"true");
        else if (o->Attributes())
            o->Attributes()->ClearAttr(u"selected");
    }
    Document->Repaint();
}

UString TSelectElement::GetDisplayValue() {
    // The choice comes from the markup rather than a control, because paged output has none.
    const int32_t i = DefaultSelectedIndex;
    // Shown as plain text: an option's inner text, an added string as it is.
    return PlainText(i);
}

void TSelectElement::CalcDefaultWidth() {
    DefaultWidth = 0;
    const TElementStyle* S = Style();
    THtFont* f = UnscaledFont(Document, S);
    if (!f) return;
    for (int32_t i = 0; i < fValues.Count(); ++i) {
        const UString text = PlainText(i);
        // Rounded up, so that the widest text is not cut by a fraction of a pixel.
        DefaultWidth = std::max(DefaultWidth, int32_t(Ceil(UnscaledWidth(Document, text, f))));
    }
}

void TSelectElement::StyleFinished() {
    TBaseInputElement::StyleFinished();
    TElementStyle* S = Style();
    if (S && Document && Document->Paged && GetAttribute(u"border") != u"0" && !HasOwnBorder(S))
        S->SetSolidBorder(1, PrintedFieldBorder);
    // Comes after the base class has finished the style, whose font the measuring uses.
    CalcDefaultWidth();
}

// With a control, its size in device pixels is turned back into document units: a height of 60 at
// scale 1.5 gives 40 + 2 = 42. Without one, the select takes its container's inner width and no
// height.
bool TSelectElement::HasIntrinsicSize(float& W, float& H, bool& KeepAspect) {
    KeepAspect = false;
    if (vcl::TWinControl* c = Control()) {
        UpdateControlWidth();
        const float scale = HtDocumentScale(Document);
        W = float(Round32(c->Width() / scale));
        H = float(Round32(c->Height() / scale) + 2);
        return true;
    }
    const auto* c = dynamic_cast<const TStyledHTMLNode*>(Container);
    W = c ? float(Round32(c->InnerWidth)) : 0;
    H = 0;
    return true;
}

void TSelectElement::DrawInnerElements(TFlow* Flow, int32_t ZIndex) {
    (void)Flow;
    TElementStyle* S = Style();
    THtCanvas* G = CanvasOf(Document);
    // Printed once, in the pass of the select's own z-index; on screen the control shows the
    // value.
    if (!G || !S || !Document->Paged || S->ZIndex != ZIndex) return;
    THtFont* f = S->GetFont();
    if (!f) return;
    const TRectF R = Moved(InnerRect(), GetSurfaceLeft() + 1, GetSurfaceTop() + 1);
    DrawWhole(G, GetDisplayValue(), R, f, S->Direction == cdRTL);
}

}  // namespace qmt
