// Inputs: the type from the type attribute, check boxes, radios and buttons
// drawn on the canvas, their values and clicks, and text inputs printed with
// their value in paged output.
#include <cmath>
#include "htclasses.h"
#include "htcanvas.h"
#include "htclasses/internal.h"
#include "htmldraw/internal.h"
#include "htmlgraph.h"
#include "rtl/rtlmath.h"
#include "rtl/ustring.h"
#include "rtl/dates.h"
#include "vcl/datetimepicker.h"
#include "vcl/edits.h"

namespace qmt {

using namespace qmt::rtl;

// Turns one element into a text field, check box, radio or button according to its type attribute.
// The last three are painted on the canvas, while a text input on screen is a native edit or date
// picker, created during CalcBoxes and positioned by BeforeDocumentPaint. In paged output there is
// no such control and the value is drawn as text. Clicks and edits in the control both end in
// OnChange, which raises the event and then refreshes validity and style. The value is read from
// the live control if there is one, otherwise from the checked state or the value attribute.
const THtmlNodeClass& TInputElement::StaticClass() {
    static const THtmlNodeClassOf<TInputElement> cls("TInputElement", &TBaseInputElement::StaticClass());
    return cls;
}
const THtNodeClass* TInputElement::ClassType() const { return &StaticClass(); }

void TInputElement::ParseAttribute(const UString& Param, const UString& Value) {
    TBaseInputElement::ParseAttribute(Param, Value);
    // Worked out again for each attribute, so type may come before or after the others. An input
    // with checked but no known type is a check box, and the last test of the chain keeps it one
    // when further attributes arrive.
    const UString t = LowerCase(GetAttribute(u"type"));
    if (t == u"check" || t == u"checkbox")
        InputType = itCheck;
    else if (t == u"radio")
        InputType = itRadio;
    else if (t == u"button" || t == u"submit" || t == u"reset" || t == u"color")
        InputType = itButton;
    else if (InputType != itCheck || !HasAttribute(u"checked"))
        InputType = itText;
    if (Param == u"checked") {
        if (InputType != itRadio) InputType = itCheck;
        // A saved choice, radios included; no "change" while the document is read.
        ApplyChecked(true, false);
    } else if (Param == u"disabled")
        fDisabled = true;
    else if (Param == u"size") {
        if (const int32_t n = PositiveInt(Value)) AddCSS(u"width: " + IntToStr(n) + u"em");
    }
    UpdateValidity();
}

void TInputElement::StyleChanged() {
    TBaseInputElement::StyleChanged();
    if (InputType != itText && Document) Document->NeedRepaint = true;
}

UString TInputElement::Caption() const {
    const UString v = GetAttribute(u"value");
    // A value attribute that is present but empty gives an empty caption; the default words are
    // used only when it is missing.
    if (!v.empty() || HasAttribute(u"value")) return v;
    const UString t = LowerCase(GetAttribute(u"type"));
    if (t == u"submit") return u"Submit";
    if (t == u"reset") return u"Reset";
    return v;
}

bool TInputElement::HasIntrinsicSize(float& W, float& H, bool& KeepAspect) {
    const TElementStyle* S = Style();
    const float zoom = S ? S->Zoom : 1;
    KeepAspect = false;
    switch (InputType) {
        case itCheck:
        case itRadio:
            // A zoom of 1.5 gives 18 by 21.
            W = float(Round32(12 * zoom));
            H = float(Round32(14 * zoom));
            KeepAspect = true;
            break;
        case itButton: {
            THtFont* f = UnscaledFont(Document, S);
            // Measured without the document scale. The caption is drawn centred, so the extra 16
            // leaves about 8 on each side.
            const float tw = UnscaledWidth(Document, Caption(), f);
            W = float(Round32(tw + 16));
            H = float(Round32((f ? f->LineHeight : 0) + 6));
            break;
        }
        case itText:
            W = 150;
            // The control's height is in device pixels and is divided by the scale to get document
            // units: 30 at a scale of 1.5 becomes 20.
            if (vcl::TWinControl* e = fEdit.get())
                H = float(Round32(e->Height() / HtDocumentScale(Document)) + (HasOwnBorder(S) ? 4 : 0));
            else
                H = S ? float(Round32(S->FontSize.GetFPixels() + 2)) : 0;
            break;
    }
    return true;
}

void TInputElement::UpdateValidity() {
    if (InputType != itText || !fStyle) return;
    // Only a required field with an empty value is invalid. THtDocument::FormValid reads the
    // pseudo class set here.
    const bool valid = !HasAttribute(u"required") || !GetValue().empty();
    fStyle->ApplyPseudoClass(pcValid, valid);
    fStyle->ApplyPseudoClass(pcInvalid, !valid);
}

void TInputElement::StyleFinished() {
    TBaseInputElement::StyleFinished();
    TElementStyle* S = Style();
    if (!S) return;
    // The native control does not follow the element's style by itself, so each finished style
    // pass copies font, colour and border to it.
    CheckFont();
    // On paper no native control supplies a frame, so the field gets one unless border is "0" or
    // the style brings its own.
    if (Document && Document->Paged && InputType == itText && GetAttribute(u"border") != u"0" && !HasOwnBorder(S))
        S->SetSolidBorder(1, PrintedFieldBorder);
    if (InputType == itButton && S->Display() == dsInlineBlock) S->Margin[0].SetFPixels(5);
}

void TInputElement::FillBackground() {
    const TElementStyle* S = Style();
    // Check boxes and ordinary radios are drawn whole by the canvas, and a text field's colour is
    // handed to its control in CheckFont, so none of these is filled here.
    if (InputType == itButton || (InputType == itRadio && S && S->Appearance != caRadio))
        TBaseInputElement::FillBackground();
}

void TInputElement::DrawInnerElements(TFlow* Flow, int32_t ZIndex) {
    TElementStyle* S = Style();
    if (!S) return;
    // A radio whose appearance is overridden is drawn like an ordinary element, from its style and
    // content.
    if (InputType == itRadio && S->Appearance != caRadio) {
        TBaseInputElement::DrawInnerElements(Flow, ZIndex);
        return;
    }
    THtCanvas* G = CanvasOf(Document);
    if (!G || S->ZIndex != ZIndex) return;
    const TRectF R = Moved(InnerRect(), GetSurfaceLeft(), GetSurfaceTop() + 1);
    const bool checked = Checked(), disabled = GetDisabled();
    const bool hover = S->CurrentPC.Contains(pcHover), active = S->CurrentPC.Contains(pcActive);
    const bool rtl = S->Direction == cdRTL;
    switch (InputType) {
        case itCheck:
            if (S->Opacity() != 0) G->DrawCheck(R, checked, active, hover, disabled);
            break;
        case itRadio:
            if (S->Opacity() != 0) G->DrawRadio(R, checked, active, hover, disabled);
            break;
        case itButton: {
            // A button styled with its own border or background keeps that look, and only the
            // caption is added below.
            if (S->Opacity() != 0 && !HasOwnBorder(S) && !HasOwnBackground(S))
                G->DrawButton(R, checked, active, hover, disabled);
            THtFont* f = S->GetFont();
            if (!f) break;
            const UString c = Caption();
            const float tw = UnscaledWidth(Document, c, f);
            const TRectF T = Moved(R, (R.Width() - tw) / 2, float(Round32((R.Height() - f->LineHeight) / 2)));
            DrawWhole(G, c, T, f, rtl);
            break;
        }
        case itText:
            // On screen the native control shows the value, so drawing it here as well would
            // double the text.
            if (Document->Paged) {
                THtFont* f = S->GetFont();
                if (!f) break;
                UString v = GetValue();
                if (LowerCase(GetAttribute(u"type")) == u"password") v.assign(v.size(), u'*');
                TRectF T = R;
                // Moves the text down a little in proportion to the font: 3 pixels for a size of
                // 16.
                T.Top += S->FontSize.GetFPixels() * 3 / 16;
                DrawWhole(G, v, T, f, rtl);
            }
            break;
    }
}

void TInputElement::SetChecked(bool Value) { ApplyChecked(Value, true); }

void TInputElement::ApplyChecked(bool Value, bool Notify) {
    // The pseudo class and the flag have to change together: style rules match on the first, while
    // the flag records the state.
    if (fStyle) fStyle->ApplyPseudoClass(pcChecked, Value);
    if (Value)
        Flags.Include(efChecked);
    else
        Flags.Exclude(efChecked);
    // While the document is read the markup's checked radios stand as written:
    // a walk of the document for each of them would cost the square of its size.
    if (InputType == itRadio && Value && Notify && Document) {
        // The group: every other checked radio of the same name in the document.
        const UString name = GetAttribute(u"name");
        // An explicit stack replaces recursion, so a deeply nested document does not use up the
        // call stack.
        std::vector<THtNode*> stack{Document};
        while (!stack.empty()) {
            THtNode* n = stack.back();
            stack.pop_back();
            for (int32_t i = n->Count() - 1; i >= 0; --i) stack.push_back(n->GetNode(i));
            auto* r = dynamic_cast<TInputElement*>(n);
            if (!r || r == this || !r->Checked() || r->GetAttribute(u"name") != name) continue;
            // Passing false skips the group walk in the nested call, so the recursion is one level
            // deep. The other radio still raises its own "change".
            r->ApplyChecked(false, true);
            // Saved HTML keeps only the new choice.
            if (r->Attributes()) r->Attributes()->ClearAttr(u"checked");
        }
    }
    // Comes last, so the handler finds the new state set and the rest of the group already off.
    if (Notify) OnChange();
}

void TInputElement::DoMouseDown(int32_t X, int32_t Y, bool Down, bool& Ignore, TShiftState Shift) {
    (void)X;
    (void)Y;
    (void)Ignore;
    (void)Shift;
    // Acts on release only; text inputs and buttons have no state to toggle here.
    if (Down || HasAttribute(u"readonly") || (InputType != itCheck && InputType != itRadio)) return;
    // A check box flips, while clicking a radio that is already on leaves it on.
    SetChecked(InputType == itCheck ? !Checked() : true);
    if (Checked())
        SetAttr(u"checked", u"true");
    else if (Attributes())
        Attributes()->ClearAttr(u"checked");
    if (Document) {
        Document->SetChanged(true);
        Document->NeedRepaint = true;
    }
    if (fStyle) ++fStyle->StyleCounter;
}

void TInputElement::MouseDown(int32_t X, int32_t Y, bool Down, bool& Ignore, int32_t ZIndex, TShiftState Shift,
                              bool Outside) {
    // The click counts only if nobody has consumed it, the input is enabled and this is the pass
    // for its own z-index. The base handler runs in either case, after the state has changed.
    if (!Down && !Ignore && !GetDisabled() && fStyle && ZIndex == fStyle->ZIndex &&
        HitTest(float(X), float(Y), true, Outside))
        DoMouseDown(X, Y, Down, Ignore, Shift);
    TBaseInputElement::MouseDown(X, Y, Down, Ignore, ZIndex, Shift, Outside);
}

bool TInputElement::IsPassword() const { return LowerCase(GetAttribute(u"type")) == u"password"; }

void TInputElement::CalcBoxes(TFlow* Flow) {
    // Has to precede the base layout, because HasIntrinsicSize takes a text input's height from
    // the control.
    CreateEdit();
    TBaseInputElement::CalcBoxes(Flow);
    // The field's text sits on its line's baseline, not on the bottom of the box.
    TElementStyle* S = Style();
    if (InputType != itText || !S || LineBlocks.Count() == 0 || !S->GetSurface()) return;
    if (THtFont* font = S->GetFont())
        LineBlocks.GetBlock(0)->Ascent = font->Ascent + 4 - float(TopBorder());
}

void TInputElement::CreateEdit() {
    THtDocument* D = Document;
    // Layout calls this repeatedly, so an existing control is kept.
    if (InputType != itText || fEdit.get() || !D || D->Paged) return;
    auto* host = dynamic_cast<vcl::TWinControl*>(D->Control.get());
    if (!host || host->ComponentState().Contains(csDesigning)) return;
    // 1.
    const bool date = LowerCase(GetAttribute(u"type")) == u"date";
    // The host becomes the control's owner and may free it before the element goes; fEdit then
    // drops its pointer.
    vcl::TWinControl* c = date ? static_cast<vcl::TWinControl*>(new vcl::TDateTimePicker(host))
                               : static_cast<vcl::TWinControl*>(new vcl::TEdit(host));
    // Stays hidden until PlaceControl has put it in position and found the element visible.
    c->SetVisible(false);
    c->SetParent(host);
    fEdit.Set(c);
    // 2., 3.
    CheckFont();
    const TRectF R = InnerRect();
    const float scale = HtDocumentScale(D);
    c->SetBounds(ClampedPx((R.Left + GetSurfaceLeft()) * scale), ClampedPx((R.Top + GetSurfaceTop()) * scale),
                 ClampedPx(InnerWidth * scale), c->Height());
    // 4., 5.: the value before the events, so that it fires no "change".
    if (auto* e = dynamic_cast<vcl::TEdit*>(c)) {
        if (GetAttribute(u"border") == u"0") e->SetBorderStyle(vcl::bsNone);
        if (IsPassword()) e->SetPasswordChar(u'*');
        e->SetTextHint(GetAttribute(u"placeholder"));
        if (const int32_t n = PositiveInt(GetAttribute(u"maxlength"))) e->SetMaxLength(n);
        e->SetText(GetAttribute(u"value"));
        e->OnChange = [this](TObject*) { OnChange(); };
    } else if (auto* p = dynamic_cast<vcl::TDateTimePicker*>(c)) {
        TDateTime d = 0;
        // An empty or unreadable date leaves the picker at its initial date.
        if (const UString v = GetAttribute(u"value"); !v.empty() && TryStrToDate(v, d)) p->SetDate(d);
        p->OnChange = [this](TObject*) { OnChange(); };
    }
    c->OnExit = [this](TObject*) { OnExit(); };
    // 6.
    if (D->AfterControlCreated) D->AfterControlCreated(this, c);
}

void TInputElement::CheckFont() {
    vcl::TWinControl* c = fEdit.get();
    TElementStyle* S = Style();
    if (!c || !S) return;
    vcl::TFont* font = c->Font();
    const int32_t ppi = font->PixelsPerInch() > 0 ? font->PixelsPerInch() : 96;
    // Converts pixels to points and applies the document scale: 16 pixels at 96 per inch give 12
    // at scale 1 and 24 at scale 2.
    const int32_t size = ClampedPx(S->FontSize.GetFPixels() * 72 / ppi * HtDocumentScale(Document));
    if (size != font->Size()) font->SetSize(size);
    if (!S->FontName.empty() && S->FontName != font->Name()) font->SetName(S->FontName);
    auto* e = dynamic_cast<vcl::TEdit*>(c);
    if (!e) return;
    if (HasOwnBackground(S) && S->fBackground->Color != HtNoneColor) {
        const vcl::TColor bg = ARGBtoColorRef(S->fBackground->Color);
        if (bg != e->Color()) e->SetColor(bg);
    }
    if (HasOwnBorder(S)) {
        // The element's own border replaces the control's, so that two frames are not shown. The
        // font height can be negative in the VCL, hence the absolute value.
        e->SetBorderStyle(vcl::bsNone);
        e->SetHeight(std::abs(font->Height()) + 4);
    } else if (GetAttribute(u"border") != u"0")
        e->SetBorderStyle(vcl::bsSingle);
}

void TInputElement::BeforeDocumentPaint() {
    THtDocument* D = Document;
    vcl::TWinControl* c = fEdit.get();
    // Without line blocks the element has no layout yet, and so no position to give the control.
    if (!D || !c || LineBlocks.Count() == 0) return;
    RealScale = HtDocumentScale(D);
    PlaceControl(this, c);
}

void TInputElement::Focus() {
    TBaseInputElement::Focus();
    if (vcl::TWinControl* c = fEdit.get()) c->SetFocus();
}

void TInputElement::OnExit() {
    if (Document) RunImmediateEvent(u"blur");
}

bool TInputElement::GetDisabled() {
    if (vcl::TWinControl* c = fEdit.get()) return !c->Enabled();
    return fDisabled;
}

UString TInputElement::GetValue() {
    // The control comes first, so text being typed counts at once. Check boxes and radios report
    // "true" or "false" instead of their value attribute.
    if (auto* e = dynamic_cast<vcl::TEdit*>(fEdit.get())) return e->Text();
    if (auto* p = dynamic_cast<vcl::TDateTimePicker*>(fEdit.get())) return DateToStr(p->Date());
    if (InputType == itCheck || InputType == itRadio) return Checked() ? u"true" : u"false";
    return GetAttribute(u"value");
}

void TInputElement::SetValue(const UString& Value) {
    if (auto* e = dynamic_cast<vcl::TEdit*>(fEdit.get()))
        e->SetText(Value);
    else if (auto* p = dynamic_cast<vcl::TDateTimePicker*>(fEdit.get()))
        p->SetDate(StrToDate(Value));
    // Written even when there is a control, so that saved HTML agrees with it; without one, this
    // attribute is where GetValue finds the text.
    SetAttr(u"value", Value);
    UpdateValidity();
}

void TInputElement::SetDisabled(bool Value) {
    fDisabled = Value;
    if (vcl::TWinControl* c = fEdit.get()) c->SetEnabled(!Value);
    if (Document) Document->Repaint();
}

void TInputElement::OnChange() {
    // A "change" handler that sets the value again would come back here through the control's own
    // event; the flag ends that loop, and the guard clears it on every way out.
    if (fInChange || !Document) return;
    fInChange = true;
    auto done = Finally([this] { fInChange = false; });
    RunImmediateEvent(u"change");
    // Checked after the event, since the handler may have altered the value.
    UpdateValidity();
    StyleChanged();
    // The typed value goes into the markup (saved HTML), a password's never.
    if (fEdit.get() && !IsPassword()) SetAttr(u"value", GetValue());
    Document->Repaint();
}

}  // namespace qmt
