// Style binding: the element's computed style from the default, document
// and inline sheets, the tree pseudo-classes, the before and after
// pseudo-elements with their generated content and counters, the
// corrections after the cascade, the stacking order, change detection and
// the transitions started from changed values.
#include "htmldraw.h"
#include <algorithm>
#include <climits>
#include <utility>
#include "htmldraw/internal.h"
#include "htutils.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

// Pseudo-classes that follow from the element's place in the tree: they are
// worked out anew on every restyle, so a former first child stops matching.
const TCSSPseudo TreePseudoClasses =
    TCSSPseudo{pcLink} + TCSSPseudo{pcFirstChild} + TCSSPseudo{pcLastChild} + TCSSPseudo{pcOnlyChild} +
    TCSSPseudo{pcFirstOfType} + TCSSPseudo{pcEmpty};

bool NotRendered(const TElement* E) {
    const THTMLTokenType t = E->TagType;
    return t == htScript || t == htStyle || t == htComment || t == htDirective;
}

bool OutOfFlowOrRelative(const TStyledHTMLNode* E) {
    return E && E->BaseStyle() && (E->OutofFlow() || E->BaseStyle()->fPosition == epRelative);
}

// Flag F on or off.
void PutFlag(TElementFlags& Flags, TElementFlag F, bool Value) {
    if (Value)
        Flags.Include(F);
    else
        Flags.Exclude(F);
}

// Clears efStyleCalculated on E and its subtree.

// Frees a pseudo-element and what its animations write into.
void FreePseudo(TStyledHTMLNode*& Slot) {
    delete Slot;
    Slot = nullptr;
}

// A previous style for E's restyle: the walk's spare when it is of E's
// class, else a new one.
TBaseElementStyle* TakePreviousStyle(const TElement* E, THtSiblingCascade* Sibling) {
    const TElementStyleClass* cls = E->GetStyleClass();
    if (Sibling && Sibling->SparePrevious && Sibling->SparePrevious->ClassType() == cls)
        return Sibling->SparePrevious.release();
    return cls->Create();
}

// A previous style E is done with, kept as the walk's spare without its
// parts but the border, which Assign always writes whole: Assign sets every
// other field a previous style ever has written, so a copy into the spare
// comes out as into a new style. A style of another class, or one holding
// what a previous style never holds, goes.
void DropPreviousStyle(TBaseElementStyle*& Previous, THtSiblingCascade* Sibling) {
    TBaseElementStyle* p = std::exchange(Previous, nullptr);
    if (!p) return;
    if (!Sibling || Sibling->SparePrevious || p->ClassType() != &TElementStyle::StaticClass() || p->Old ||
        p->Transitions || p->Animation) {
        delete p;
        return;
    }
    FreeAndNil(p->fBackground);
    FreeAndNil(p->Transform);
    FreeAndNil(p->BoxReflect);
    FreeAndNil(p->BoxShadow);
    FreeAndNil(p->TextShadow);
    Sibling->SparePrevious.reset(p);
}

}  // namespace

// --- The computed style

TElement* TElementStyle::GetElement() const { return AsElement(fElement); }
void TElementStyle::SetElement(TElement* Value) { TBaseElementStyle::SetElement(Value); }

THtDocument* TElementStyle::Doc() const {
    const TElement* e = GetElement();
    return e ? e->Document : nullptr;
}

void TElementStyle::SetPointers() {
    // Every style is bound at least twice while it is styled: its element is looked up once.
    THtDocument* d = Doc();
    if (d) fSurfaceRef = &d->Surface;
    if (TSurface* s = GetSurface()) fSurface = s;
    TBaseElementStyle::SetPointers();
    if (d && fPosition == epRunning)
        for (TMeasure* m : {&Left, &Right, &Width, &MinWidth, &MaxWidth}) m->Parent = &d->PageWidthBase;
}

THtFont* TElementStyle::GetFont() {
    TSurface* s = GetSurface();
    if (!s || !s->CanvasClass()) return nullptr;
    THtDocument* d = Doc();
    const float scale = d ? d->FitScale : 1;
    const int32_t size = MathRound(FontSize.GetFPixels() * Zoom * scale);
    THtFont* f = s->CanvasClass()->GetFont(FontName, size, TextStyle, ScaleFactor());
    if (!f) return nullptr;
    const bool plain = d && d->DefaultColorOnly;
    f->SetColor(plain ? d->DefaultTextColor : fTextColor, fOpacity, plain ? d->DefaultTextColor : TextDecorationColor);
    return f;
}

THtBrush* TElementStyle::CreateBGColorBrush(uint32_t BGColor) {
    TSurface* s = GetSurface();
    if (!s) return nullptr;
    if (fOpacity != 1) {
        const int32_t alpha = std::clamp(MathRound(fOpacity * float(BGColor >> 24)), 0, 255);
        BGColor = (BGColor & 0x00FFFFFFu) | uint32_t(alpha) << 24;
    }
    return s->GetBrush(BGColor);
}

TCSSTransition* TElementStyle::FindTransition(const UString& PropName) {
    if (!Transitions) return nullptr;
    int32_t i = 0;
    if (Transitions->Find(PropName, i)) return static_cast<TCSSTransition*>(Transitions->Objects(i));
    // A component ("transform.x") follows the transition of its property, else "all".
    const size_t dot = PropName.find(u'.');
    const bool whole = dot != UString::npos && Transitions->Find(PropName.substr(0, dot), i);
    if (!whole && !Transitions->Find(u"all", i)) return nullptr;
    const auto* all = static_cast<TCSSTransition*>(Transitions->Objects(i));
    auto* t = new TCSSTransition();
    t->Time = all->Time;
    t->Timing = all->Timing;
    t->Delay = all->Delay;
    Transitions->AddObject(PropName, t);
    return t;
}

int32_t TElementStyle::SetFloat(float* Prop, float* OldProp, const UString& PropName, const TFloatSetter& Setter,
                                bool ANeedRecalc, bool AChangeStyle, float AutoValue, float OldAutoValue,
                                bool ANeedDoubleRecalc, bool PropAuto, bool OldPropAuto) {
    TElement* e = GetElement();
    if (!e || !Prop || !OldProp) return 0;
    const bool running = e->HasAnimationsOnProperty(Prop, Setter);
    if (*Prop == *OldProp && PropAuto == OldPropAuto && !running) return 0;
    TCSSTransition* t = FindTransition(PropName);
    if (!t) return 0;
    const float target = PropAuto ? AutoValue : *Prop;
    const float start = OldPropAuto ? OldAutoValue : *OldProp;
    if (start == target && !running) {
        if (Setter)
            Setter(*Prop);
        else
            *Prop = *OldProp;
        return 0;
    }
    t->Float = target;
    auto* a = new TAnimatedFloat();
    a->Element = e;
    a->Transition = t;
    a->Timing = t->Timing;
    a->Setter = Setter;
    a->NeedRecalc = ANeedRecalc;
    a->ChangeStyle = AChangeStyle;
    int32_t time = t->Time;
    if (Animation && Animation->Present && Animation->IterationCount > 0) time = Animation->TransitionTime;
    THtDocument* d = e->Document;
    if (ANeedDoubleRecalc && target == AutoValue && d) d->NeedDoubleRecalc = true;
    const int32_t delay = t->Delay == -1 ? TransitionDelay : t->Delay;
    a->Start(start, target, time, delay, Prop);
    if (d)
        d->AddAnimation(a);
    else
        delete a;
    return 1;
}

int32_t TElementStyle::SetColor(uint32_t* Prop, uint32_t* OldProp, const UString& PropName,
                                const TColorSetter& Setter, bool ANeedRecalc, bool AChangeStyle) {
    TElement* e = GetElement();
    if (!e || !Prop || !OldProp) return 0;
    const bool running = e->HasAnimationsOnProperty(Prop, TFloatSetter());
    if (*Prop == *OldProp && !running) return 0;
    TCSSTransition* t = FindTransition(PropName);
    if (!t) return 0;
    // The same target again, running or not: a running transition goes on
    // where it is (restarting it from its current colour would chase the
    // target without reaching it, as every colour step restyles).
    if (*Prop == t->Color) {
        *Prop = *OldProp;
        return 0;
    }
    t->Color = *Prop;
    auto* a = new TAnimatedColor();
    a->Element = e;
    a->Transition = t;
    a->Timing = t->Timing;
    a->Setter = Setter;
    a->NeedRecalc = ANeedRecalc;
    a->ChangeStyle = AChangeStyle;
    const int32_t delay = t->Delay == -1 ? TransitionDelay : t->Delay;
    a->Start(*OldProp, *Prop, t->Time, delay, Prop);
    if (THtDocument* d = e->Document)
        d->AddAnimation(a);
    else
        delete a;
    return 1;
}

int32_t TElementStyle::SetMeasure(TMeasure& M, TMeasure& OldM, const UString& PropName, bool ANeedRecalc) {
    // The animation writes the number; the length's pixel cache follows it.
    auto setter = TFloatSetter::Make<TMeasure, &TMeasure::SetValue>(&M);
    return SetFloat(&M.fValue, &OldM.fValue, PropName, setter, ANeedRecalc, false, 0, 0, false, M.GetAuto(),
                    OldM.GetAuto());
}

int32_t TElementStyle::ApplyTransitions() {
    TElementStyle* o = OldStyle();
    THtDocument* d = Doc();
    TSurface* s = GetSurface();
    if (!o || (s && s->Paged()) || !Transitions || !d || !d->EnableAnimations) return 0;
    int32_t n = 0;
    // Height: auto on either side stands for the current content height.
    if (TElement* e = GetElement()) {
        const float ch = e->ContentHeight;
        auto setter = TFloatSetter::Make<TMeasure, &TMeasure::SetValue>(&Height);
        const bool autoNew = Height.GetAuto(), autoOld = o->Height.GetAuto();
        n += SetFloat(&Height.fValue, &o->Height.fValue, u"height", setter, true, false, ch, ch, true, autoNew,
                      autoOld);
    }
    n += SetMeasure(Width, o->Width, u"width", true);
    n += SetMeasure(MaxHeight, o->MaxHeight, u"max-height", true);
    n += SetMeasure(Left, o->Left, u"left", true);
    n += SetMeasure(Top, o->Top, u"top", true);
    n += SetMeasure(Right, o->Right, u"right", true);
    n += SetMeasure(Bottom, o->Bottom, u"bottom", true);
    n += SetMeasure(Margin[0], o->Margin[0], u"margin-top", true);
    n += SetMeasure(Padding[0], o->Padding[0], u"padding-top", true);
    n += SetFloat(&fOpacity, &o->fOpacity, u"opacity",
                  TFloatSetter::Make<TBaseElementStyle, &TBaseElementStyle::SetOpacity>(this), false, false);
    n += SetFloat(&Zoom, &o->Zoom, u"zoom", TFloatSetter::Make<TBaseElementStyle, &TBaseElementStyle::SetZoom>(this),
                  true, false);
    if (fBackground && o->fBackground)
        n += SetColor(&fBackground->Color, &o->fBackground->Color, u"background-color",
                      TColorSetter::Make<TBaseElementStyle, &TBaseElementStyle::SetBackgroundColor>(this), false,
                      false);
    n += SetColor(&fTextColor, &o->fTextColor, u"color", TColorSetter(), false, true);
    n += SetColor(&fBorderColor, &o->fBorderColor, u"border-color",
                  TColorSetter::Make<TBaseElementStyle, &TBaseElementStyle::SetBorderColor>(this), false, false);
    n += SetFloat(&fBorderRadius, &o->fBorderRadius, u"border-radius",
                  TFloatSetter::Make<TBaseElementStyle, &TBaseElementStyle::SetBorderRadius>(this), false, false);
    if (TextShadow && o->TextShadow)
        n += SetColor(&TextShadow->Color, &o->TextShadow->Color, u"text-shadow", TColorSetter(), false, false);
    if (fBackground && o->fBackground)
        n += SetFloat(&fBackground->Blur, &o->fBackground->Blur, u"blur", TFloatSetter(), false, false);
    if (BoxShadow) {
        // A shadow that goes away fades out where it was.
        if (o->BoxShadow && o->BoxShadow->Opacity == 1 && BoxShadow->Opacity == 0) {
            BoxShadow->Assign(*o->BoxShadow);
            BoxShadow->Opacity = 0;
            BoxShadow->Color = 0;
        }
        if (!o->BoxShadow) o->BoxShadow = o->CreateBoxShadow();
        n += SetFloat(&BoxShadow->Opacity, &o->BoxShadow->Opacity, u"box-shadow", TFloatSetter(), false, false);
        n += SetColor(&BoxShadow->Color, &o->BoxShadow->Color, u"box-shadow",
                      TColorSetter::Make<TBaseElementStyle, &TBaseElementStyle::SetShadowColor>(this), false, false);
    }
    // Background images cross-fade from the previous one.
    if (fBackground && o->fBackground && fBackground->Image != o->fBackground->Image) {
        BGTransitionProgress = 1;
        o->BGTransitionProgress = 0;
        fBackground->OldHI = fBackground->HI;
        n += SetFloat(&BGTransitionProgress, &o->BGTransitionProgress, u"background-image", TFloatSetter(), false,
                      false);
    }
    n += ApplyTransformTransitions();
    return n;
}

int32_t TElementStyle::ApplyTransformTransitions() {
    TElementStyle* o = OldStyle();
    if (!Transform && !o->Transform) return 0;
    if (!Transform) Transform = CreateTransform();
    if (!o->Transform) o->Transform = o->CreateTransform();
    TTransform* t = Transform;
    TTransform* ot = o->Transform;
    constexpr int32_t parts = 6;
    auto part = [](TTransform* T, int32_t K, bool Required) -> PMeasure {
        switch (K) {
            case 0: return T->TranslateX(Required);
            case 1: return T->TranslateY(Required);
            case 2: return T->ScaleX(Required);
            case 3: return T->ScaleY(Required);
            case 4: return T->Rotate(Required);
            default: return T->RotateX(Required);
        }
    };
    const TFloatSetter setters[parts] = {
        TFloatSetter::Make<TTransform, &TTransform::SetTranslateX>(t),
        TFloatSetter::Make<TTransform, &TTransform::SetTranslateY>(t),
        TFloatSetter::Make<TTransform, &TTransform::SetScaleX>(t),
        TFloatSetter::Make<TTransform, &TTransform::SetScaleY>(t),
        TFloatSetter::Make<TTransform, &TTransform::SetRotation>(t),
        TFloatSetter::Make<TTransform, &TTransform::SetRotationX>(t)};
    const char16_t* const names[parts] = {u"transform.x",  u"transform.y", u"transform.sx",
                                          u"transform.sy", u"transform.r", u"transform.rx"};
    // The side that lacks a component gets it at its neutral value; all are
    // made before any is read, as making one may move the others.
    bool present[parts] = {};
    for (int32_t k = 0; k < parts; ++k) {
        present[k] = part(t, k, false) || part(ot, k, false);
        if (!present[k]) continue;
        part(t, k, true);
        part(ot, k, true);
    }
    int32_t n = 0;
    for (int32_t k = 0; k < parts; ++k)
        if (present[k])
            n += SetFloat(&part(t, k, false)->fValue, &part(ot, k, false)->fValue, names[k], setters[k], false, false);
    return n;
}

// --- The element

namespace {

// Binds E's own style to E and E's surface; nil for a shared style, which
// is its owner's to bind.
TElementStyle* BindStyle(TElement* E) {
    TElementStyle* s = E->GetStyle();
    if (!s || E->StyleShared()) return nullptr;
    s->SetElement(E);
    if (E->Document) s->SetSurface(&E->Document->Surface);
    return s;
}

}  // namespace

void TElement::SetContainer() {
    if (TElementStyle* s = BindStyle(this)) {
        s->SetPointers();
        s->IntFontSize = float(s->FontSize.GetPixels());
    }
}

namespace {

// Cuts the argument of a counter function off the front of S (the name of
// the function already removed): the text up to the first ")", or all of
// it when the bracket is missing.
UString CutArgument(UString& S) {
    const size_t close = S.find(u')');
    if (close == UString::npos) {
        UString arg = std::move(S);
        S.clear();
        return arg;
    }
    UString arg = S.substr(0, close);
    S.erase(0, close + 1);
    return arg;
}

UString ReplaceAll(UString S, UStringView What, UStringView With) {
    size_t at = 0;
    while ((at = S.find(What, at)) != UString::npos) {
        S.replace(at, What.size(), With);
        at += With.size();
    }
    return S;
}

}  // namespace

void HtClearStyleCalculated(TElement* E) {
    std::vector<TElement*> pending{E};
    while (!pending.empty()) {
        TElement* e = pending.back();
        pending.pop_back();
        e->Flags.Exclude(efStyleCalculated);
        for (int32_t i = 0; i < e->Count(); ++i)
            if (TElement* c = AsElement(e->GetNode(i))) pending.push_back(c);
    }
}

UString TElement::GetCSSContent(const UString& Value) {
    const int32_t page = Document ? Document->Page : 0;
    UString r = ReplaceAll(Value, u"counter(page)", IntToStr(int64_t(page) + 1));
    r = ReplaceAll(std::move(r), u"counter(pagecount)", u"$$|$#");
    if (r.starts_with(u"counter(")) {
        r.erase(0, 8);
        const UString arg = CutArgument(r);
        UString name = arg;
        TListStyleType style = lstDecimal;
        if (const size_t comma = arg.find(u','); comma != UString::npos) {
            name = Trim(arg.substr(0, comma));
            int32_t v = 0;
            if (IsEnum2(u"lst", Trim(arg.substr(comma + 1)), EnumInfo<TListStyleType>(), v))
                style = TListStyleType(v);
        }
        for (THtNode* n = this; n; n = n->Parent())
            if (auto* e = dynamic_cast<TStyledHTMLNode*>(n)) {
                auto c = std::find_if(e->Counters.begin(), e->Counters.end(),
                                      [&](const TCSSCounter& C) { return C.Name == name; });
                if (c != e->Counters.end()) {
                    r = ListCountertoString(style, c->Value) + r;
                    break;
                }
            }
        return r;
    }
    if (r.starts_with(u"counters(")) {
        r.erase(0, 9);
        const UString arg = CutArgument(r);
        const size_t comma = arg.find(u',');
        const UString name = comma == UString::npos ? arg : arg.substr(0, comma);
        const UString sep = comma == UString::npos ? UString() : arg.substr(comma + 1);
        for (THtNode* n = this; n; n = n->Parent())
            if (auto* e = dynamic_cast<TStyledHTMLNode*>(n))
                for (auto c = e->Counters.rbegin(); c != e->Counters.rend(); ++c)
                    if (c->Name == name) r = IntToStr(int64_t(c->Value)) + sep + r;
        return r;
    }
    return r;
}

void TElement::ProcessSelfStyle() {
    if (SelfStyleSheet) {
        if (SelfStyleSheet->RefCounter == 0)
            delete SelfStyleSheet;
        else
            TSelfStyles::Release(SelfStyleSheet);
        SelfStyleSheet = nullptr;
    }
    Flags.Include(efSelfStyleProcessed);
    const bool hasAttr = fAttributes && fAttributes->Indexof(u"style") >= 0;
    if (fVirtualSelfStyle.empty() && !hasAttr) return;
    const UString text = hasAttr ? SelfStyle() : UString();
    const bool cached = fVirtualSelfStyle.empty();
    if (cached && HtSelfStyles()->FindSS(text, SelfStyleSheet)) {
        TSelfStyles::Hold(SelfStyleSheet);
        return;
    }
    auto* s = new TCSSStyleSheet();
    if (!text.empty()) s->Parse(u"*{" + text + u"}", int32_t(CSSImportantWeight));
    // Presentational attributes lose to every style sheet rule, as AddCSS has them.
    if (!fVirtualSelfStyle.empty()) s->Parse(u"*{" + fVirtualSelfStyle + u"}", -1);
    if (cached) {
        s->Key = text;
        s = HtSelfStyles()->AddSS(text, s);
        TSelfStyles::Hold(s);
    }
    SelfStyleSheet = s;
}

bool THtSiblingCascade::TagBefore(const THtNodeList* L, int32_t At, const UString& Tag) {
    if (L != FTagsOf || At < FTagsUpTo) {
        FTagsOf = L;
        FTagsUpTo = 0;
        FTagsBefore.clear();
    }
    for (; FTagsUpTo < At; ++FTagsUpTo) {
        const auto* n = static_cast<const THtNode*>(L->Items(FTagsUpTo));
        // The look back stops at an empty slot: so does this.
        if (!n) {
            FTagsBefore.clear();
            continue;
        }
        const UString& t = n->fTag;
        if (!t.empty() && t[0] != u'!') FTagsBefore.insert(t);
    }
    return FTagsBefore.contains(Tag);
}

namespace {

// The tree pseudo-classes of E; Sibling, when given, is the walk's for E's siblings.
void SetTreePseudoClassesOf(TElement* E, THtSiblingCascade* Sibling) {
    TBaseElementStyle* s = E->fStyle;
    s->CurrentPC = s->CurrentPC - TreePseudoClasses;
    const UString& tag = E->fTag;
    if (tag == u"a" && E->fAttributes && E->fAttributes->Indexof(u"href") >= 0) s->CurrentPC.Include(pcLink);
    if (!E->fParent || !E->fParent->fNodes) return;
    // Only the siblings up to the nearest tagged one on each side are read.
    bool first = true, last = true, firstOfType = true;
    const THtNodeList* l = E->fParent->fNodes;
    const int32_t at = E->NodeIndex();
    // Past a few tagged siblings of other tags, the walk's gathered tags answer.
    constexpr int32_t kLookedBack = 16;
    int32_t looked = 0;
    auto nodeAt = [l](int32_t I) { return static_cast<const THtNode*>(l->Items(I)); };
    for (int32_t i = at - 1; i >= 0 && nodeAt(i); --i) {
        const UString& t = nodeAt(i)->fTag;
        if (t.empty() || t[0] == u'!') continue;
        first = false;
        if (t == tag) {
            firstOfType = false;
            break;
        }
        if (Sibling && ++looked == kLookedBack) {
            firstOfType = !Sibling->TagBefore(l, at, tag);
            break;
        }
    }
    for (int32_t i = at + 1; at >= 0 && i < l->Count() && nodeAt(i); ++i) {
        const UString& t = nodeAt(i)->fTag;
        if (t.empty() || t[0] == u'!') continue;
        last = false;
        break;
    }
    if (first) s->CurrentPC.Include(pcFirstChild);
    if (last) s->CurrentPC.Include(pcLastChild);
    if (first && last) s->CurrentPC.Include(pcOnlyChild);
    if (firstOfType) s->CurrentPC.Include(pcFirstOfType);
}

}  // namespace

void TElement::SetTreePseudoClasses() { SetTreePseudoClassesOf(this, nullptr); }

void TElement::ProcessPseudo(TStyledHTMLNode*& Slot, TCSSWeightList* L, TCSSStyleSheet* Styles) {
    if (!L || L->Count() == 0) {
        if (Slot) {
            FreePseudo(Slot);
            if (Document) Document->NeedRecalc = true;
        }
        return;
    }
    const bool created = !Slot;
    if (created) {
        auto* p = new TElement();
        p->AfterConstruction();
        p->SetParent(this);
        Slot = p;
        p->FindContainer();
        p->SetContainer();
    }
    auto* p = static_cast<TElement*>(Slot);
    TElementStyle* ps = p->GetStyle();
    if (p->Flags.Contains(efDrawn)) {
        if (!ps->Old) ps->Old = p->GetStyleClass()->Create();
        ps->Old->Assign(*ps);
    }
    p->fContent.clear();
    p->Index = Index;
    p->ResetStyle();
    ps->Inherit(*fStyle);
    ps->ApplyValue(*L);
    p->FindContainer();
    p->SetContainer();
    if (ps->ZIndex != 0 && Document) Document->AddZIndex(ps->ZIndex);
    if (ps->fDisplay != dsNone && (ps->fPosition != epStatic || ps->Float != fNone)) ps->fDisplay = dsBlock;
    PutFlag(p->Flags, efHasBackground, ps->BackgroundPresent());
    PutFlag(p->Flags, efHasBorder, ps->BorderPresent() || ps->PageBreakBefore == pbAlways || ps->PageBreakAfter == pbAlways);
    // Generated content: an image for a data URL once an image class exists, else text.
    const UString content = p->fContent;
    const THtmlNodeClass* img = content.starts_with(u"data:image") ? HtGetElementClass(u"img") : nullptr;
    if (img == &TElement::StaticClass()) img = nullptr;
    TElement* first = p->Count() > 0 ? p->_E(0) : nullptr;
    if (img) {
        if (first && first->ClassType() != img) {
            p->GetNodes()->Extract(first);
            delete first;
            first = nullptr;
        }
        if (!first) first = AsElement(p->AddChild(img));
        if (first) {
            first->FindContainer();
            first->SetAttribute(u"src", content);
            first->SetStyleCalculated(false);
            first->CalcStyle(Styles);
        }
    } else {
        if (first && !first->IsText()) {
            p->GetNodes()->Extract(first);
            delete first;
            first = nullptr;
        }
        if (!first) {
            auto* t = new TTextElement();
            t->AfterConstruction();
            p->GetNodes()->Add(t);
            t->SetParent(p);
            first = t;
        }
        first->FindContainer();
        if (first->fStyle != p->fStyle) first->SetStyle(p->fStyle, true);
        if (first->fContent != content) {
            // New text (a page number, a counter) is prepared again for its runs.
            first->fContent = content;
            static_cast<TTextElement*>(first)->TextFlags.Exclude(tfTextPrepared);
        }
        PutFlag(first->Flags, efVisible, ps->fDisplay != dsNone);
        first->SetStyleCalculated(true);
    }
    ps->ApplyTransitions();
    if (created && Document) Document->NeedRecalc = true;
}

bool TElement::MatchesAsSibling(THtSiblingCascade& Sibling, const TCSSStyleSheet* Styles) const {
    // Matching reads the tag, the attributes (id, conditions), the classes
    // and the pseudo-classes of the element itself, its ancestors, which are
    // the same here, and its siblings only for the rules that say so.
    const TElement* s = Sibling.Source;
    if (!s || s == this || s->fParent != fParent || Sibling.SourcePC != fStyle->CurrentPC ||
        s->ClassType() != ClassType() || s->fTag != fTag || s->SelfStyleSheet != SelfStyleSheet ||
        s->MultiClass() != MultiClass())
        return false;
    static const THtAttributes kNone;
    const THtAttributes& a = s->fAttributes ? *s->fAttributes : kNone;
    const THtAttributes& b = fAttributes ? *fAttributes : kNone;
    if (!std::equal(a.List.begin(), a.List.end(), b.List.begin(), b.List.end(),
                    [](const THtAttribute& X, const THtAttribute& Y) { return X.Name == Y.Name && X.Value == Y.Value; }))
        return false;
    const TClassesArray &ca = s->CSSClasses(), &cb = CSSClasses();
    if (!std::equal(ca.begin(), ca.end(), cb.begin(), cb.end(),
                    [](const TCSSClassRec& X, const TCSSClassRec& Y) { return X.hash == Y.hash && X.s == Y.s; }))
        return false;
    if (Sibling.SiblingRules == THtSiblingCascade::srUnknown) {
        auto mayMatch = [s](const TCSSStyleSheet* Sheet) { return Sheet && Sheet->SiblingRulesMayMatch(s); };
        const bool may = mayMatch(HTML4StyleSheet()) || mayMatch(Styles) || mayMatch(s->SelfStyleSheet);
        Sibling.SiblingRules = may ? THtSiblingCascade::srYes : THtSiblingCascade::srNo;
    }
    return Sibling.SiblingRules == THtSiblingCascade::srNo;
}

bool TElement::StyleSelf(TCSSStyleSheet* Styles, TCSSAncestorFilter* Ancestors, THtSiblingCascade* Sibling, bool& Visit,
                         bool& Finish) {
    Visit = false;
    Finish = false;
    TElement* parent = AsElement(fParent);
    // Text nodes share their parent's style: nothing of their own to compute.
    if (IsText() || fStyleShared || !fStyle) {
        PutFlag(Flags, efVisible, !parent || parent->Flags.Contains(efVisible));
        Flags.Include(efStyleCalculated);
        if (TTextElement* t = IsText() ? AsText(this) : nullptr) t->StyleText();
        return false;
    }
    // 1. Nodes that are not rendered.
    if (NotRendered(this)) {
        fStyle->fDisplay = dsNone;
        Flags.Exclude(efVisible);
        Flags.Include(efStyleCalculated);
        return false;
    }
    // 2. The pseudo-classes before this restyle.
    const TCSSPseudo oldPC = fStyle->Old ? fStyle->Old->CurrentPC : fStyle->CurrentPC;
    // 3. Counter values below an element with counters are recomputed.
    if (Flags.Contains(efHasCounters))
        HtClearStyleCalculated(this);
    // 4. Already calculated: only the children are visited.
    if (Flags.Contains(efStyleCalculated)) {
        if (parent) SetStyleCalculated(parent->StyleCalculated());
        if (StyleCalculated()) {
            Visit = true;
            return false;
        }
    }
    TElementStyle* s = GetStyle();
    // 5. Tree pseudo-classes; 6. a second body.
    SetTreePseudoClassesOf(this, Sibling);
    if (fTag == u"body" && Document && Document->BodyElement != this) fTag = u"xbody";
    // 7. A style that inherits gets its pointers in Inherit below, unless
    // it is first kept as the previous one.
    const bool inherits = parent && parent->fStyle;
    if (inherits && !Flags.Contains(efDrawn))
        BindStyle(this);
    else
        SetContainer();
    // 8. The previous style, kept for change detection and transitions.
    const TDisplayStyle oldDisplay = s->fDisplay;
    if (Flags.Contains(efDrawn)) {
        if (!s->Old) s->Old = TakePreviousStyle(this, Sibling);
        s->Old->Assign(*s);
    }
    const TCSSPseudo pc = s->CurrentPC;
    ResetStyle();
    if (inherits) s->Inherit(*parent->fStyle);
    s->CurrentPC = pc;
    // 9. Inline style; 10. empty elements.
    if (!Flags.Contains(efSelfStyleProcessed)) ProcessSelfStyle();
    if (fContent.empty() && Count() == 0) s->CurrentPC.Include(pcEmpty);
    // 11.
    Flags.Exclude(efHasOutOfFlowElements);
    s->ZIndex = 0;
    // 12. Cascade, unless the sibling styled last matches as this element does.
    THtDocument* d = Document;
    const TCSSMedia media = d ? d->Media : cmScreen;
    const int32_t width = d ? d->ClientWidth : 0, device = d ? d->DeviceWidth : 0;
    TCSSWeightList* wl = Sibling ? &Sibling->Rules : d ? d->WeightList.get() : nullptr;
    std::unique_ptr<TCSSWeightList> ownList;
    if (!wl) {
        ownList = std::make_unique<TCSSWeightList>(16);
        wl = ownList.get();
    }
    TCSSWeightList* before = nullptr;
    TCSSWeightList* after = nullptr;
    if (Styles && d && Styles->Pseudo) {
        if (Styles->Pseudo->PseudoSet.Contains(pcBefore)) before = Sibling ? &Sibling->Before : d->BeforeWeightList.get();
        if (Styles->Pseudo->PseudoSet.Contains(pcAfter)) after = Sibling ? &Sibling->After : d->AfterWeightList.get();
    }
    if (Sibling && MatchesAsSibling(*Sibling, Styles)) {
        if (Ancestors) Ancestors->MoveTo(this);  // where the cascade of the children expects it
    } else {
        for (TCSSWeightList* l : {wl, before, after})
            if (l) l->Clear();
        const TCSSStyleSheet* defaults = HTML4StyleSheet();
        const TCSSCascadeSubject subject(this);
        defaults->GetElementSelectors(subject, wl, {}, media, width, device, Ancestors);
        if (Styles) Styles->GetElementSelectors(subject, wl, {}, media, width, device, Ancestors);
        if (SelfStyleSheet) SelfStyleSheet->GetElementSelectors(subject, wl, {}, media, width, device, Ancestors);
        for (auto [list, pseudo] : {std::pair{before, pcBefore}, std::pair{after, pcAfter}})
            if (list) {
                defaults->GetElementSelectors(subject, list, TCSSPseudo{pseudo}, media, width, device, Ancestors);
                Styles->GetElementSelectors(subject, list, TCSSPseudo{pseudo}, media, width, device, Ancestors);
            }
        if (Sibling) {
            Sibling->Source = this;
            Sibling->SourcePC = s->CurrentPC;
            Sibling->SiblingRules = THtSiblingCascade::srUnknown;
        }
    }
    if (wl->Count() > 0) s->ApplyValue(*wl);
    // 13. Key-frame animation.
    if (s->Animation && !s->Animation->Present) {
        delete s->Animation;
        s->Animation = nullptr;
    }
    if (s->Animation && s->Animation->IterationCount > 0 && Styles) {
        TCSSAnimation* a = s->Animation;
        if (a->Steps.empty()) {
            Styles->GetAnimationSteps(a->Name, a->Steps);
            if (d) {
                auto* ae = new TAnimatedElement();
                ae->Element = this;
                ae->NeedRecalc = true;
                ae->ChangeStyle = true;
                d->AddAnimation(ae);
            }
        }
        // The list holds the key frame's declarations from here.
        if (Sibling) Sibling->Source = nullptr;
        wl->Clear();
        if (a->Time > 0) {
            Styles->GetAnimationSelectors(a->Name, float(a->TimePassed) * 100 / float(a->Time), wl);
            if (wl->Count() > 0) s->ApplyValue(*wl);
        }
    }
    // 14. Corrections.
    auto* sp = parent ? parent->fStyle : nullptr;
    if (s->Float == fInherit) s->Float = sp ? sp->Float : fNone;
    if (s->Float != fNone && (s->fDisplay == dsInline || s->fDisplay == dsInlineBlock || s->fDisplay == dsInlineTable))
        s->fDisplay = dsBlock;
    if ((s->fDisplay == dsTable || s->fDisplay == dsInlineTable) && fTag != u"table") s->fDisplay = dsBlock;
    if (Flags.Contains(efDrag) && (s->fPosition == epStatic || s->fPosition == epInherit)) s->fPosition = epRelative;
    if (s->fPosition == epRunning && d && !d->Paged) s->fDisplay = dsNone;
    if (s->fDisplay == dsTable && QuirksMode())
        for (TMeasure& m : s->Padding)
            if (m.Value() != 0) m.SetValue(0);
    FindContainer();
    const TBaseElementStyle* cs = Container && Container != this ? Container->BaseStyle() : nullptr;
    if (s->fDisplay == dsTableRowGroup && (!cs || cs->fDisplay != dsTable)) s->fDisplay = dsBlock;
    // 15. Stacking order.
    const int32_t cz = cs ? cs->ZIndex : 0;
    if (s->ZIndex == 0) {
        if (s->fPosition == epAbsolute || s->fPosition == epFixed)
            s->ZIndex = std::max(2, SatSum32({cz, 2}));
        else if (s->Float != fNone || s->fPosition == epRelative)
            s->ZIndex = std::max(1, SatSum32({cz, 1}));
        else if (sp)
            s->ZIndex = sp->ZIndex;
    }
    if (d && d->DragElement == this) s->ZIndex = 1000;
    if (s->ZIndex < cz) s->ZIndex = cz;
    // 16. Pseudo-elements.
    ProcessPseudo(Before, before, Styles);
    ProcessPseudo(After, after, Styles);
    // 17.
    if (d && d->Paged) s->ZIndex = 0;
    if (s->ZIndex != 0 && d) d->AddZIndex(s->ZIndex);
    // 18.
    if ((s->Float != fNone || s->fPosition == epAbsolute || s->fPosition == epFixed || s->fPosition == epRunning) &&
        s->fDisplay != dsNone && s->fDisplay != dsTable)
        s->fDisplay = dsBlock;
    // 19. Change detection.
    bool result = false;
    TBaseElementStyle* old = s->Old;
    if (this != Document) {
        if (Flags.Contains(efDrawn) && old) {
            if (!s->Same(*old, true)) {
                result = true;
                if (d) d->NeedRecalc = true;
            } else
                result = !s->Same(*old, false);
        } else
            result = s->fDisplay != oldDisplay;
        if (old) {
            if (old->StyleCounter != s->StyleCounter) result = true;
            old->StyleCounter = s->StyleCounter;
            if (old->fDisplay != s->fDisplay && d) d->NeedRecalc = true;
        }
        if (s->fDisplay != oldDisplay && d) d->NeedRecalc = true;
    }
    // 20. Transitions.
    if ((Flags.Contains(efDrawn) && result) || s->CurrentPC != oldPC || s->Transitions) s->ApplyTransitions();
    // 21.
    if (s->Float != fNone && parent)
        if (TStyledHTMLNode* bc = BlockContainer()) bc->Flags.Include(efHasFloatElements);
    // 22.
    PutFlag(Flags, efVisible, s->fDisplay != dsNone && s->Visibility != cvHidden &&
                             (!parent || parent->Flags.Contains(efVisible)));
    // 23.
    if (s->BGTransitionProgress == 1 && !s->Transitions) DropPreviousStyle(s->Old, Sibling);
    Visit = true;
    Finish = true;
    return result;
}

void TElement::FinishStyle() {
    TBaseElementStyle* s = fStyle;
    THtDocument* d = Document;
    // 25.
    if (fOverflow && !Flags.Contains(efVisible)) fOverflow->Updatepos();
    if (s->fPosition == epRunning && d) d->AddRunningElement(this);
    if (s->fPosition == epFixed && d) d->HasFixedAttachment = true;
    // 26.
    PutFlag(Flags, efHasBackground, s->BackgroundPresent());
    PutFlag(Flags, efHasBorder, s->BorderPresent() || s->PageBreakBefore == pbAlways || s->PageBreakAfter == pbAlways);
    // 27. Right-to-left lists indent on the right.
    if (s->Direction == cdRTL &&
        (fTag == u"ul" || fTag == u"ol" || fTag == u"blockquote" || fTag == u"dl" || fTag == u"dir")) {
        TMeasure right;
        right.Assign(s->Padding[1]);
        s->Padding[1].Assign(s->Padding[3]);
        s->Padding[3].Assign(right);
    }
    // 28. Fit to page.
    if (d && d->Paged && d->FitScale != 1) {
        auto scale = [&](TMeasure& m) {
            if (!m.GetAuto() && m.MUnit() != muPercent) m.SetValue(m.Value() * d->FitScale);
        };
        for (TMeasure& m : s->Margin) scale(m);
        for (TMeasure& m : s->Padding) scale(m);
        if (!IsReplacedElement()) scale(s->Height);
    }
    // 29.
    Flags.Include(efStyleCalculated);
    if (OutOfFlowOrRelative(this) || OutOfFlowOrRelative(Before) || OutOfFlowOrRelative(After))
        for (TStyledHTMLNode* n = this; n; n = n->StyledParent()) {
            if (n != this && n->Flags.Contains(efHasOutOfFlowElements)) break;
            n->Flags.Include(efHasOutOfFlowElements);
        }
    StyleFinished();
}

void HtUnstyleMatches(TElement* Root, const std::vector<const TCSSSelector*>& Selectors) {
    if (Selectors.empty()) return;
    auto matches = [&](const TElement* E) {
        for (const TCSSSelector* s : Selectors) {
            if (TCSSStyleSheet::TestElement(E, s, {})) return true;
            // Generated content is matched with its pseudo-element.
            if (!s->Pseudo.Empty() && (TCSSStyleSheet::TestElement(E, s, TCSSPseudo{pcBefore}) ||
                                       TCSSStyleSheet::TestElement(E, s, TCSSPseudo{pcAfter})))
                return true;
        }
        return false;
    };
    std::vector<TElement*> pending{Root};
    while (!pending.empty()) {
        TElement* e = pending.back();
        pending.pop_back();
        if (e->IsText()) continue;
        // An element restyled takes its whole subtree along.
        if (matches(e)) {
            e->SetStyleCalculated(false);
            continue;
        }
        for (int32_t i = e->Count() - 1; i >= 0; --i)
            if (TElement* c = AsElement(e->GetNode(i))) pending.push_back(c);
    }
}

bool TElement::CalcStyle(TCSSStyleSheet* Styles) {
    // A walk in document order with its own stack: the ancestor filter
    // follows it at the cost of a push or pop per element, and trees built
    // through the API may nest deeper than the call stack allows.
    // A subtree styled by an earlier walk, with nothing in it marked since,
    // is passed over; each walk marks the subtrees it leaves styled.
    const uint64_t made = HtElementsMade();
    const bool trusted = Document && Document->fStyledAt == made;
    TCSSAncestorFilter ancestors;
    bool visit = false, finish = false;
    // After E and its children: whether E's subtree counts as styled now.
    auto settle = [](TElement* E, bool ChildrenStyled) {
        const bool styled = ChildrenStyled && E->StyleCalculated() && !E->Flags.Contains(efHasCounters);
        PutFlag(E->Flags, efSubtreeStyled, styled);
        return styled;
    };
    auto skips = [trusted](TElement* E, bool Visit, bool Finish) {
        // Visit without Finish: E was styled already and stays so.
        return Visit && !Finish && trusted && E->Flags.Contains(efSubtreeStyled);
    };
    // The cascade of the child styled last under each element on the stack,
    // at the stack's depth after it; the walk's root has the first.
    std::vector<std::unique_ptr<THtSiblingCascade>> cascades;
    auto freshCascade = [&](size_t Depth) -> THtSiblingCascade* {
        if (!Document) return nullptr;
        if (cascades.size() <= Depth) cascades.resize(Depth + 1);
        if (!cascades[Depth]) cascades[Depth] = std::make_unique<THtSiblingCascade>(Document->OnColorConversion);
        cascades[Depth]->Source = nullptr;
        return cascades[Depth].get();
    };
    bool result = StyleSelf(Styles, &ancestors, freshCascade(0), visit, finish);
    struct TFrame {
        TElement* E;
        int32_t I;
        bool Finish;
        bool ChildrenStyled;
    };
    std::vector<TFrame> stack;
    if (!visit || skips(this, visit, finish))
        settle(this, true);
    else {
        stack.push_back({this, 0, finish, true});
        freshCascade(stack.size());
    }
    while (!stack.empty()) {
        TFrame& f = stack.back();
        if (f.I >= f.E->Count()) {
            TElement* e = f.E;
            const bool fin = f.Finish, childrenStyled = f.ChildrenStyled;
            stack.pop_back();
            if (fin) e->FinishStyle();
            const bool styled = settle(e, childrenStyled);
            if (!stack.empty()) stack.back().ChildrenStyled = stack.back().ChildrenStyled && styled;
            continue;
        }
        TElement* c = AsElement(f.E->GetNode(f.I++));
        if (!c) continue;
        THtSiblingCascade* sibling = Document ? cascades[stack.size()].get() : nullptr;
        result = c->StyleSelf(Styles, &ancestors, sibling, visit, finish) || result;
        if (visit && c->Count() > 0 && !skips(c, visit, finish)) {
            stack.push_back({c, 0, finish, true});
            freshCascade(stack.size());
            continue;
        }
        if (visit && finish) c->FinishStyle();
        f.ChildrenStyled = settle(c, !visit || c->Count() == 0 || c->Flags.Contains(efSubtreeStyled)) && f.ChildrenStyled;
    }
    // The whole tree, or a subtree of a tree whose marks held: the marks hold
    // now, also for the elements made during the walk (generated content).
    if (Document && (this == Document || trusted)) Document->fStyledAt = HtElementsMade();
    return result;
}

}  // namespace qmt
