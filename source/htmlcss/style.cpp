// The computed style of an element: its fields, inheritance, copying and comparison.
#include "internal.h"
#include "htmlpars/internal.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::htmlcss_internal;

// --- Computed style

QMT_IMPLEMENT_CLASS(TCSSTransition, TObject)

TBaseElementStyle* TElementStyleClass::Create() const { return new TBaseElementStyle(); }

// The class object is a function-local static, so it is built on the first call and exists once
// for the process. ClassType returns this same object, which lets a style be told apart by
// comparing addresses.
const TElementStyleClass& TBaseElementStyle::StaticClass() {
    static const TElementStyleClass cls("TBaseElementStyle", &TObject::StaticClass());
    return cls;
}
const TElementStyleClass* TBaseElementStyle::ClassType() const { return &StaticClass(); }

namespace {

// F on the lengths of one style, or on the same length of several side by
// side, margins and paddings first, while F answers true. The fields are
// named in place: copying, clearing and comparing every length of every
// element costs no list of pointers to build and read back.
template <class F, class... Style>
bool EveryMeasure(F&& f, Style&... S) {
    // With one style F gets one length at a time; with two it gets the same length of both, as a
    // pair. The && chain stops at the first false. Binding, copying, comparing and resetting all
    // go through this list, so a length added to the style must be named here or all four pass it
    // by.
    return f(S.Margin[0]...) && f(S.Margin[1]...) && f(S.Margin[2]...) && f(S.Margin[3]...) &&
           f(S.Padding[0]...) && f(S.Padding[1]...) && f(S.Padding[2]...) && f(S.Padding[3]...) &&
           f(S.FontSize...) && f(S.Left...) && f(S.Top...) && f(S.Right...) && f(S.Bottom...) && f(S.Width...) &&
           f(S.Height...) && f(S.MinHeight...) && f(S.MaxHeight...) && f(S.MinWidth...) && f(S.MaxWidth...) &&
           f(S.LineHeight...) && f(S.BorderSpacingX...) && f(S.BorderSpacingY...) && f(S.TextIndent...) &&
           f(S.LetterSpacing...);
}
// F on every length, or on the same length of several styles side by side.
template <class F, class... Style>
void ForEachMeasure(F&& f, Style&... S) {
    // The wrapper answers true each time, so the && chain in EveryMeasure runs to its end whatever
    // F itself returns.
    EveryMeasure(
        [&f](auto&... M) {
            f(M...);
            return true;
        },
        S...);
}

void BindShadow(TElementShadow* S, TBaseElementStyle* Style) {
    if (!S) return;
    S->HOffset.Style = S->VOffset.Style = S->Blur.Style = Style;
}

// The bindings are raw back pointers. Only the items present at the time of the call are bound;
// after items are added the transform has to be bound again, as SetPointers does.
void BindTransform(TTransform* T, TBaseElementStyle* Style) {
    if (!T) return;
    T->Style = Style;
    T->OriginX.Style = T->OriginY.Style = Style;
    for (TTransformItem& item : T->Items)
        for (TMeasure& m : item.Values) m.Style = Style;
}

// The sides of S's new border as it starts: no line, no colour set, an
// initial width, the lengths bound to S and to its element's box.
void InitBorderSides(TBaseElementStyle& S) {
    // S.fBorder must exist, since it is used without a test. Width and Radius are measured against
    // the box width and Radius2 against its height, so a relative corner can differ in its two
    // directions.
    const float *w = nullptr, *h = nullptr;
    ElementBases(S, w, h);
    for (THtBorderStyle& s : S.fBorder->B) {
        s.Color = HtNoneColor;
        s.Width.Flags = {mfInitial};
        for (TMeasure* m : {&s.Width, &s.Radius, &s.Radius2}) m->Style = &S;
        s.Width.Parent = w;
        s.Radius.Parent = w;
        s.Radius2.Parent = h;
    }
}

// A null source frees the object and clears the style's own pointer, which is passed by reference.
// Otherwise an object already there is reused and Make runs only when there is none, so addresses
// stay the same across repeated copies.
template <class T, class Maker>
void CopyOrFree(T*& Own, const T* Src, Maker Make) {
    if (!Src) {
        FreeAndNil(Own);
        return;
    }
    if (!Own) Own = Make();
    Own->Assign(*Src);
}

// The fields a restyle starts from zero, BorderCollapse through Draggable.
template <class Style>
auto ZeroedFields(Style& S) {
    // The tuple holds references, so writing to it writes the style's fields. Reset clears through
    // it and Assign copies through it by way of CopiedFields: a field added here takes part in
    // both. One whose start value is not zero must also be set in Reset after the clearing.
    return std::tie(S.BorderCollapse, S.HAlign, S.VAlign, S.fDisplay, S.Float, S.fPosition, S.ZIndex, S.Clear,
                    S.TextStyle, S.OverflowX, S.OverflowY, S.Zoom, S.ListStyleType, S.WhiteSpace, S.WordWrap,
                    S.TextTransform, S.FlexDirection, S.StyleCounter, S.BoxSizing, S.ElementCursor, S.fTextColor,
                    S.fBorderColor, S.fBorderRadius, S.TextDecorationColor, S.fOpacity, S.Resize,
                    S.PageBreakBefore, S.PageBreakAfter, S.PageBreakInside, S.Draggable);
}

// The fields Assign copies besides the lengths, BorderCollapse through CurrentPC.
template <class S>
auto CopiedFields(S& A) {
    return std::tuple_cat(ZeroedFields(A),
                          std::tie(A.TextOverflow, A.TableLayout, A.Visibility, A.Appearance,
                                   A.BGTransitionProgress, A.Direction, A.ContentEditable, A.CurrentPC));
}

// The keyword fields the layout depends on.
auto LayoutFields(const TBaseElementStyle& S) {
    // The result refers into S and must not outlive it. Same compares two of these tuples, so a
    // keyword field missing here does not count as a layout difference.
    return std::tie(S.BorderCollapse, S.HAlign, S.VAlign, S.fDisplay, S.Float, S.fPosition, S.ZIndex, S.Clear,
                    S.TextStyle, S.OverflowX, S.OverflowY, S.Zoom, S.ListStyleType, S.WhiteSpace, S.WordWrap,
                    S.TextTransform, S.FlexDirection, S.StyleCounter, S.BoxSizing);
}

// The fields only painting depends on, ElementCursor through BGTransitionProgress.
auto PaintFields(const TBaseElementStyle& S) {
    return std::tie(S.ElementCursor, S.fTextColor, S.fBorderColor, S.fBorderRadius, S.TextDecorationColor,
                    S.fOpacity, S.Resize, S.PageBreakBefore, S.PageBreakAfter, S.PageBreakInside, S.Draggable,
                    S.TextOverflow, S.TableLayout, S.Visibility, S.Appearance, S.BGTransitionProgress);
}

}  // namespace

TBaseElementStyle::TBaseElementStyle() {
    BindMeasures();
    // Margins start as a definite zero, not as auto; Reset puts them back to the same state and
    // marks them initial as well.
    for (TMeasure& m : Margin) m.Flags = {mfNotAuto, mfZero};
}

void* TBaseElementStyle::operator new(size_t Size) { return htmlpars_internal::NodeMemoryAlloc(Size); }
// The destructor is virtual, so Size is that of the object's real class, and a derived style goes
// back to the allocator with the size it was taken with.
void TBaseElementStyle::operator delete(void* P, size_t Size) noexcept { htmlpars_internal::NodeMemoryFree(P, Size); }

// The style owns all it deletes here, Old included, whose own destructor then frees what Old
// holds. fElement and fSurface are borrowed and left alone.
TBaseElementStyle::~TBaseElementStyle() {
    delete BoxShadow;
    delete Old;
    if (Transitions) {
        // The transition objects are freed while the list can still reach them; the list itself
        // goes after.
        Transitions->FreeListObjects();
        delete Transitions;
    }
    delete fBackground;
    delete fBorder;
    delete BoxReflect;
    delete TextShadow;
    delete Transform;
    delete Animation;
}

void TBaseElementStyle::BindMeasures() {
    // Each length keeps the address of its style, which holds because a style can be neither
    // copied nor moved.
    ForEachMeasure([this](TMeasure& M) { M.Style = this; }, *this);
}

void TBaseElementStyle::SetElement(TStyledHTMLNode* Value) {
    fElement = Value;
    // A relative font size is measured against the parent's font size. A style without a parent
    // falls back to its own IntFontSize, so the pointer is not null in either case. It points into
    // the parent's style and must be set again when the parent changes.
    const TBaseElementStyle* ps = ParentStyleOf(*this);
    FontSize.Parent = ps ? &ps->IntFontSize : &IntFontSize;
}

// Sets what relative lengths are measured against. Inherit calls it before it reads the font size
// in pixels. The parents are pointers to live values, so a changed width or font size is seen
// without another call, once the cached pixels are dropped.
void TBaseElementStyle::SetPointers() {
    const TBaseElementStyle* ps = ParentStyleOf(*this);
    FontSize.Parent = ps ? &ps->IntFontSize : &IntFontSize;
    BindTransform(Transform, this);
    BindShadow(BoxShadow, this);
    const float *w = nullptr, *h = nullptr;
    ContainerBases(*this, w, h);
    // Without any container base the lengths below keep the parents they had, LineHeight and
    // LetterSpacing included. When just one base is missing, its group is set to null.
    if (!w && !h) return;
    for (TMeasure* m : {&Left, &Right, &Width, &MinWidth, &MaxWidth}) m->Parent = w;
    for (TMeasure& m : Margin) m.Parent = w;
    for (TMeasure& m : Padding) m.Parent = w;
    for (TMeasure* m : {&Top, &Bottom, &Height, &MinHeight, &MaxHeight, &TextIndent}) m->Parent = h;
    LineHeight.Parent = &IntFontSize;
    LetterSpacing.Parent = &IntFontSize;
}

bool TBaseElementStyle::CompareMeasures(const TMeasure& A, const TMeasure& B) {
    // The test is not symmetric: a B flagged mfChanged counts as equal whatever A holds. With A at
    // 10 and B at 20 the answer is false, but true once B carries the flag. Same passes its
    // argument as B.
    return B.Flags.Contains(mfChanged) || (A.fValue == B.fValue && A.GetAuto() == B.GetAuto());
}

// The two modes look at different fields: LayoutOnly compares lengths and layout keywords, the
// other mode only what painting reads. A true answer from one says nothing about the other, so
// full equality takes both calls.
bool TBaseElementStyle::Same(const TBaseElementStyle& S, bool LayoutOnly) const {
    if (LayoutOnly)
        return EveryMeasure([](const TMeasure& A, const TMeasure& B) { return CompareMeasures(A, B); }, *this, S) &&
               LayoutFields(*this) == LayoutFields(S);
    if (PaintFields(*this) != PaintFields(S)) return false;
    if (fBackground || S.fBackground) {
        // Stands in for a missing background. Background() makes one on first access with
        // HtNoneColor, and that alone should not read as a difference from a style that has none.
        static const TElementBackground kNone = [] {
            TElementBackground b;
            b.Color = HtNoneColor;
            return b;
        }();
        const TElementBackground& a = fBackground ? *fBackground : kNone;
        const TElementBackground& b = S.fBackground ? *S.fBackground : kNone;
        if (!a.Gradient.Same(b.Gradient) || a.Image != b.Image || a.Color != b.Color ||
            a.BackgroundSize != b.BackgroundSize)
            return false;
    }
    // Unlike the background, a border present on one side only is a difference, even if it draws
    // nothing. Shadow and transform below follow the same rule.
    if ((fBorder || S.fBorder) && !(fBorder && S.fBorder && fBorder->Same(*S.fBorder))) return false;
    if ((BoxShadow || S.BoxShadow) && !(BoxShadow && S.BoxShadow && BoxShadow->Same(*S.BoxShadow))) return false;
    if ((Transform || S.Transform) && !(Transform && S.Transform && Transform->Same(*S.Transform))) return false;
    return true;
}

// The new transform is returned, not stored: the caller owns it and puts it in Transform. Its
// origin starts at the centre, 50 on both axes.
TTransform* TBaseElementStyle::CreateTransform() {
    TTransform* t = new TTransform();
    BindTransform(t, this);
    for (TMeasure* m : {&t->OriginX, &t->OriginY}) {
        m->Flags = {mfNotAuto};
        SetPosition(*m, 50, mfCenter);
    }
    return t;
}

// Element, surface, Old, transitions and IntFontSize stay this style's own. Lengths and plain
// fields go first; the border setters further down then write their fields again and carry them to
// the sides.
void TBaseElementStyle::Assign(const TBaseElementStyle& S) {
    ForEachMeasure([](TMeasure& Mine, const TMeasure& Theirs) { Mine = Theirs; }, *this, S);
    // Both tuples hold references, so this one assignment copies field by field from S into this
    // style.
    CopiedFields(*this) = CopiedFields(S);
    // The radius below gives every copy a border. Where the source has none,
    // the border this style has is made as new in place: a restyle copies
    // every element's style, and would free and make one each time.
    if (S.fBorder) {
        CreateBorder()->Assign(*S.fBorder);
    } else if (fBorder) {
        for (THtBorderStyle& s : fBorder->B) s = THtBorderStyle();
        // Runs after the sides were overwritten with default ones, to give them back their colour,
        // initial width and bindings.
        InitBorderSides(*this);
    }
    if (S.fBackground) Background()->Assign(*S.fBackground);
    else FreeAndNil(fBackground);
    SetBorderColor(S.fBorderColor);
    SetBorderRadius(S.fBorderRadius);
    if (S.BoxShadow) {
        if (!BoxShadow) BoxShadow = CreateBoxShadow();
        BoxShadow->Assign(*S.BoxShadow);
    } else if (BoxShadow) {
        // The shadow object stays allocated with its opacity at 0, so a BoxShadow that is not null
        // does not yet mean a visible shadow.
        BoxShadow->Opacity = 0;
    }
    FontName = S.FontName;
    if (S.TextShadow) {
        if (!TextShadow) TextShadow = CreateTextShadow();
        TextShadow->Assign(*S.TextShadow);
    }
    CopyOrFree<TTransform>(Transform, S.Transform, [this] { return CreateTransform(); });
    CopyOrFree<TBoxReflect>(BoxReflect, S.BoxReflect, [] { return new TBoxReflect(); });
}

// S is the parent's style. The order matters: the font size is settled first, then the pointers,
// then IntFontSize, on which lengths relative to the font depend.
void TBaseElementStyle::Inherit(const TBaseElementStyle& S) {
    FontName = S.FontName;
    const TMeasureUnit fu = S.FontSize.fMUnit;
    // A relative size is taken over as the parent's pixels, or it would be applied twice. With 2em
    // on a parent whose base is 16px, S comes to 32px and this style inherits 32px; inheriting 2em
    // would give 64px.
    if (fu == muPercent || fu == muEM || fu == muEX) {
        FontSize.fValue = S.FontSize.GetFPixels();
        FontSize.fMUnit = muPX;
        FontSize.Flags = {mfNotAuto};
        if (FontSize.fValue == 0) FontSize.Flags += mfZero;
        FontSize.Reset();
    } else {
        FontSize.Assign(S.FontSize);
    }
    FontSize.Style = this;

    ZIndex = S.ZIndex;
    fOpacity = S.fOpacity;
    // Hidden is inherited: what a hidden element holds is hidden too, unless
    // it says visible itself.
    Visibility = S.Visibility;
    // A parent at zoom 1 leaves the zoom this style already has.
    if (S.Zoom != 1) Zoom = S.Zoom;
    if (S.TextShadow) {
        if (!TextShadow) TextShadow = CreateTextShadow();
        TextShadow->Assign(*S.TextShadow);
    }
    ListStyleType = S.ListStyleType;

    SetPointers();
    // GetPixels gives whole pixels, so IntFontSize holds a whole number though it is a float. It
    // needs the FontSize.Parent that SetPointers has just set.
    IntFontSize = float(FontSize.GetPixels());

    const bool table = ElementIsTag(*this, u"table");
    // Outside tables thXCenter turns into thCenter. A table does not take over centring, and in
    // quirks mode takes over no alignment: under a right-aligned parent it stays right-aligned in
    // standards mode but gets thStart in quirks mode.
    if (!table) HAlign = S.HAlign == thXCenter ? thCenter : S.HAlign;
    else if (S.HAlign == thCenter || S.HAlign == thXCenter || ElementQuirksMode(*this)) HAlign = thStart;
    else HAlign = S.HAlign;

    // A table in a quirks mode document skips this whole group, from line height to vertical
    // alignment, and takes its text colour from the root style, if there is one, in place of its
    // parent's.
    if (!(table && DocumentQuirksMode(*this))) {
        if (!S.LineHeight.GetAuto()) {
            // Value, unit and flags are copied singly, so Style and Parent stay this style's own:
            // a line height relative to the font follows this element's font size, not the
            // parent's. Reset drops the pixels cached for the old value.
            LineHeight.fValue = S.LineHeight.fValue;
            LineHeight.fMUnit = S.LineHeight.fMUnit;
            LineHeight.Flags = S.LineHeight.Flags;
            LineHeight.Reset();
        }
        WhiteSpace = S.WhiteSpace;
        WordWrap = S.WordWrap;
        // The indent is handed down as the parent's resolved pixels, so a relative one is not
        // worked out again against this element's box.
        if (!S.TextIndent.GetAuto()) TextIndent.SetPixels(S.TextIndent.GetPixels());
        fTextColor = S.fTextColor;
        TextStyle = S.TextStyle;
        // Of the vertical alignments only sub and super pass down, so that elements inside a
        // raised or lowered text stay with it.
        if (S.VAlign == vaSub || S.VAlign == vaSuper) VAlign = S.VAlign;
    } else if (const TBaseElementStyle* root = RootStyleOf(*this)) {
        fTextColor = root->fTextColor;
    }

    Direction = S.Direction;
    TextTransform = S.TextTransform;
    ContentEditable = S.ContentEditable;
    TextDecorationColor = S.TextDecorationColor;
    PointerEvents = S.PointerEvents;
    if (S.PageBreakInside == pbAvoid) PageBreakInside = pbAvoid;
}

// Background, border, transform, shadow and animation objects are emptied or switched off but not
// freed, so the next restyle can fill them again.
void TBaseElementStyle::Reset() {
    if (fBackground) fBackground->Reset();
    if (fBorder) fBorder->Reset();
    if (Transform) Transform->Items.clear();
    ForEachMeasure(
        [](TMeasure& M) {
            M.Flags = {};
            M.Reset();
        },
        *this);
    // Assigns an empty value to each field through the tuple's references. Opacity, Zoom and
    // VAlign are among them and start from something else, so their lines have to stay below this
    // one.
    std::apply([](auto&... f) { ((f = {}), ...); }, ZeroedFields(*this));
    if (BoxShadow) BoxShadow->Reset();
    for (TMeasure& m : Margin) {
        m.fValue = 0;
        m.Flags = {mfNotAuto, mfInitial, mfZero};
    }
    fOpacity = 1;
    BGTransitionProgress = 1;
    Zoom = 1;
    VAlign = vaBaseLine;
    TransitionDelay = 0;
    TableLayout = tlAuto;
    if (Animation) Animation->Present = false;
}

THtBorder* TBaseElementStyle::CreateBorder() {
    if (fBorder) return fBorder;
    // fBorder is set before the sides are initialised, because InitBorderSides reaches them
    // through the style.
    fBorder = new THtBorder();
    InitBorderSides(*this);
    return fBorder;
}

// The answer is not null, even without a border or for an index outside 0 to 3. To change a side,
// call CreateBorder first, so that the pointer leads to this style's own border.
PHtBorderStyle TBaseElementStyle::Border(int32_t Index) {
    if (fBorder && Index >= 0 && Index < 4) return &fBorder->B[Index];
    // Shared by every style without a border: only read, never written.
    static THtBorderStyle empty;
    empty = THtBorderStyle();
    return &empty;
}

// Reading through this makes a background where there was none. Code that only wants to know
// whether one exists should test fBackground or BackgroundPresent. Horizontal size and position
// are measured against the box width, vertical ones against its height.
TElementBackground* TBaseElementStyle::Background() {
    if (fBackground) return fBackground;
    fBackground = new TElementBackground();
    fBackground->Color = HtNoneColor;
    const float *w = nullptr, *h = nullptr;
    ElementBases(*this, w, h);
    for (TMeasure* m : {&fBackground->SizeX, &fBackground->SizeY, &fBackground->PositionX, &fBackground->PositionY})
        m->Style = this;
    fBackground->SizeX.Parent = fBackground->PositionX.Parent = w;
    fBackground->SizeY.Parent = fBackground->PositionY.Parent = h;
    return fBackground;
}

// Makes a new shadow on each call and does not store it: the caller owns the result and must check
// TextShadow first, or the old one is lost. CreateBoxShadow works the same way.
TElementShadow* TBaseElementStyle::CreateTextShadow() {
    TElementShadow* s = new TElementShadow();
    BindShadow(s, this);
    return s;
}

TElementShadow* TBaseElementStyle::CreateBoxShadow() {
    TElementShadow* s = new TElementShadow();
    BindShadow(s, this);
    return s;
}

TCSSAnimation* TBaseElementStyle::CreateAnimation() {
    if (!Animation) Animation = new TCSSAnimation();
    // Also set on an animation that already existed, since Reset only clears this mark and keeps
    // the object.
    Animation->Present = true;
    return Animation;
}

void TBaseElementStyle::SetBorderColor(uint32_t Value) {
    fBorderColor = Value;
    // Zero and HtNoneColor are recorded but not applied: no border is made for them and existing
    // sides keep their colours.
    if (Value == 0 || Value == HtNoneColor) return;
    for (THtBorderStyle& s : CreateBorder()->B) s.Color = Value;
}

// All four corners get the one radius in both directions. A radius of 0 is applied too, so a
// border exists after this call in any case.
void TBaseElementStyle::SetBorderRadius(float Value) {
    fBorderRadius = Value;
    for (THtBorderStyle& s : CreateBorder()->B) {
        s.Radius.SetFPixels(Value);
        s.Radius2.SetFPixels(Value);
    }
}

void TBaseElementStyle::SetBackgroundColor(uint32_t Value) {
    Background()->Color = Value;
    ElementSetHasBackground(*this);
}

// A visible shadow in Old is copied over this style's own before the colour is set, so offsets and
// blur come from Old. With no shadow in either style the call does nothing.
void TBaseElementStyle::SetShadowColor(uint32_t Value) {
    if (Old && Old->BoxShadow && !Old->BoxShadow->NoShadow()) {
        if (!BoxShadow) BoxShadow = CreateBoxShadow();
        BoxShadow->Assign(*Old->BoxShadow);
    }
    if (BoxShadow) BoxShadow->Color = Value;
}

// Values and units stay; only the pixels worked out from them are dropped, to be computed again
// when next read.
void TBaseElementStyle::ResetPixelCaches() {
    ForEachMeasure([](TMeasure& M) { M.Reset(); }, *this);
    if (fBorder)
        for (THtBorderStyle& s : fBorder->B) {
            s.Width.Reset();
            s.Radius.Reset();
            s.Radius2.Reset();
        }
    if (fBackground)
        for (TMeasure* m : {&fBackground->SizeX, &fBackground->SizeY, &fBackground->PositionX, &fBackground->PositionY})
            m->Reset();
}

void TBaseElementStyle::SetZoom(float Value) {
    Zoom = Value;
    ResetPixelCaches();
    // Goes down through all descendants, each overwriting its own zoom and dropping its cached
    // pixels. The test against this stops endless recursion should the list hold the style itself.
    for (TBaseElementStyle* c : ChildStyles(*this))
        if (c != this) c->SetZoom(Value);
}

// The same value is written to the whole subtree, matching Inherit, which takes the parent's
// opacity for a new style.
void TBaseElementStyle::SetOpacity(float Value) {
    fOpacity = Value;
    for (TBaseElementStyle* c : ChildStyles(*this))
        if (c != this) c->SetOpacity(Value);
}

bool TBaseElementStyle::ApplyPseudoClass(TCSSPseudoClass PClass, bool Add) {
    const TCSSPseudo before = CurrentPC;
    if (Add) CurrentPC.Include(PClass);
    else CurrentPC.Exclude(PClass);
    // Returns true only when the set really changed. Adding a pseudo-class twice tells the element
    // once; the second call returns false and starts no restyle work.
    if (CurrentPC == before) return false;
    ElementStyleChanged(*this);
    return true;
}

// Walks up to the nearest style that sets an alignment. Start and end are then resolved with this
// element's direction, not that of the ancestor: thStart found on a left-to-right parent gives
// thRightJustify for a right-to-left child.
THAlign TBaseElementStyle::Align() const {
    THAlign a = thStart;
    for (const TBaseElementStyle* s = this; s; s = ParentStyleOf(*s))
        if (s->HAlign != thInherit) {
            a = s->HAlign;
            break;
        }
    return AlignFrom(a);
}

THAlign TBaseElementStyle::AlignFrom(THAlign a) const {
    const bool rtl = Direction == cdRTL;
    if (a == thStart) return rtl ? thRightJustify : thLeftJustify;
    if (a == thEnd) return rtl ? thLeftJustify : thRightJustify;
    return a;
}

bool TBaseElementStyle::BorderPresent() const {
    if (!fBorder) return false;
    bool styled = false, wide = false;
    for (const THtBorderStyle& s : fBorder->B) {
        styled = styled || s.LineStyle != lsNone;
        wide = wide || s.Width.fValue > 0;
    }
    return styled && wide;
}

bool TBaseElementStyle::BackgroundPresent() const { return fBackground && fBackground->Present(); }

// A fully transparent element counts as having no shadow, whatever its shadow object says.
bool TBaseElementStyle::NoShadow() const { return !BoxShadow || fOpacity == 0 || BoxShadow->NoShadow(); }

int32_t TBaseElementStyle::MaxBorderRadiusX() const {
    int32_t r = 0;
    if (fBorder)
        for (const THtBorderStyle& s : fBorder->B) r = std::max(r, s.Radius.GetPixels());
    return r;
}

int32_t TBaseElementStyle::MaxBorderRadiusY() const {
    int32_t r = 0;
    if (fBorder)
        for (const THtBorderStyle& s : fBorder->B) r = std::max(r, s.Radius2.GetPixels());
    return r;
}

int32_t TBaseElementStyle::MaxBorderRadius() const { return std::max(MaxBorderRadiusX(), MaxBorderRadiusY()); }

// All sides are compared with the first one. A style without a border counts as uniform, so a true
// answer does not mean that there is a border.
bool TBaseElementStyle::BorderOneStyle() const {
    if (!fBorder) return true;
    const THtBorderStyle& a = fBorder->B[0];
    for (const THtBorderStyle& s : fBorder->B)
        if (s.Color != a.Color || s.LineStyle != a.LineStyle || s.Width.fValue != a.Width.fValue) return false;
    return true;
}

// Radii are compared in resolved pixels. Without a border the answer is true for any RX and RY,
// even 5 and 5.
bool TBaseElementStyle::BorderOneRadius(int32_t RX, int32_t RY) const {
    if (!fBorder) return true;
    for (const THtBorderStyle& s : fBorder->B)
        if (s.Radius.GetPixels() != RX || s.Radius2.GetPixels() != RY) return false;
    return true;
}

// Makes the border if needed and sets line, width and colour of all four sides; the corner radii
// stay as they are.
void TBaseElementStyle::SetSolidBorder(int32_t AWidth, uint32_t AColor) {
    for (THtBorderStyle& s : CreateBorder()->B) {
        s.LineStyle = lsSolid;
        s.Width.SetPixels(AWidth);
        s.Color = AColor;
    }
}

float TBaseElementStyle::ScaleFactor() const {
    const float s = fSurface ? SurfaceScale(fSurface) : 1;
    return s > 0 ? s : 1;  // NaN too
}

TRect TBaseElementStyle::ScaleRect(const TRect& R) const {
    const double s = ScaleFactor();
    // Edges are scaled and rounded one by one, so rectangles that touch still touch. At scale 1.25
    // a span from 3 to 5 becomes 4 to 6, and a neighbour starting at 5 also starts at 6.
    return {MathRound(R.Left * s), MathRound(R.Top * s), MathRound(R.Right * s), MathRound(R.Bottom * s)};
}

void TBaseElementStyle::ApplyCSSValue(TCSSValue& V, const THtColorConversionProc& Conversion) {
    // A declaration without a handler or without tokens leaves the style as it was.
    if (V.Proc == cvpNone || V.Value.empty()) return;
    TCSSTokenSequence TS;
    // The sequence is given the addresses of V's tokens and of the conversion, so both must live
    // until the handler returns.
    TS.Init(&V.Value, &Conversion);
    switch (V.Proc) {
    case cvpDoApplyValue: DoApplyValue(V, TS); break;
    case cvpDoApplyBackground: DoApplyBackground(V, TS); break;
    case cvpDoApplyColor: DoApplyColor(V, TS); break;
    case cvpDoApplyDisplay: DoApplyDisplay(V, TS); break;
    case cvpDoApplyFontFamily: DoApplyFontFamily(V, TS); break;
    case cvpDoApplyFontSize: DoApplyFontSize(V, TS); break;
    case cvpDoApplyMargins: DoApplyMargins(V, TS); break;
    case cvpDoApplyPaddings: DoApplyPaddings(V, TS); break;
    case cvpNone: break;
    }
}

void TBaseElementStyle::ApplyValue(const TCSSWeightList& WL) {
    // Entries that yield no value are skipped. The list's own colour conversion goes with each
    // declaration.
    for (int32_t i = 0; i < WL.Count(); ++i)
        if (PCSSValue v = WL.GetValue(i)) ApplyCSSValue(*v, WL.ColorConversion);
}

}  // namespace qmt
