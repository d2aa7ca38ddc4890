// The document: construction and destruction, the parse of HTML text into
// the tree with the body search, loading from a file, the head and the
// script adapter, the canvas class, document-order renumbering and the
// resolution of linked resources.
#include "htmldraw.h"
#include <algorithm>
#include <set>
#include "htmldraw/internal.h"
#include "htutils.h"
#include "rtl/encoding.h"
#include "rtl/exceptions.h"
#include "rtl/rtlmath.h"
#include "rtl/streams.h"
#include "vcl/controls.h"

namespace qmt {

using namespace qmt::rtl;

THtmlNode* THtDocumentClass::Create() const { return Create(nullptr); }

THtDocument* THtDocumentClass::Create(const THtCanvasClass* ACanvasClass) const {
    auto* d = new THtDocument(ACanvasClass);
    try {
        d->AfterConstruction();
    } catch (...) {
        delete d;
        throw;
    }
    return d;
}

const THtDocumentClass& THtDocument::StaticClass() {
    static const THtDocumentClass cls("THtDocument", &TElement::StaticClass());
    return cls;
}
const THtNodeClass* THtDocument::ClassType() const { return &StaticClass(); }

THtDocument::THtDocument(const THtCanvasClass* ACanvasClass) {
    fFontScale = 1;
    EnableResize = true;
    HtElementClasses();
    fCanvasClass = ACanvasClass ? ACanvasClass : HtDefaultCanvasClass;
    if (!fCanvasClass) throw Exception(u"No canvas class provided to HTML document");
    Document = this;
    WeightList = std::make_unique<TCSSWeightList>(16, OnColorConversion);
    BeforeWeightList = std::make_unique<TCSSWeightList>(0, OnColorConversion);
    AfterWeightList = std::make_unique<TCSSWeightList>(0, OnColorConversion);
    Selection = std::make_unique<TDocSelection>(this);
    fBorderPen.reset(fCanvasClass->PenClass()->Create(0xFF000000, 1.0f));
    Event = std::make_unique<THtMouseEvent>();
    Styles = std::make_unique<TCSSStyleSheet>();
    IHtGlobalPtr g = HtGlobal();
    if (g->GetStyles()->Count() > 0) Styles->Assign(g->StyleSheet());
    LayoutSection = std::make_unique<TCriticalSection>();
    Surface.reset(TSurface::StaticClass().Create(fCanvasClass));
    Surface->SetScale(1);
    Surface->DPI = 96;
    ImageCache = std::make_unique<THtImages>();
    BodyElement = this;
    DoubleBuffered = fCanvasClass->GetFlags().Contains(hcfNeedBuffer);
    Container = this;
}

void THtDocument::AfterConstruction() {
    TElement::AfterConstruction();
    if (fStyle) {
        fStyle->fDisplay = dsBlock;
        fStyle->FontSize.SetMUnit(muPt);
        fStyle->FontSize.SetValue(13);
        fStyle->FontName = u"Times New Roman";
    }
}

THtDocument::~THtDocument() {
    // The tree goes first, while everything its elements may reach still
    // exists; elements freed with the document send no notices.
    fDestroying = true;
    Selection->Clear();
    ClearChildren();
    // Elements kept outside the tree no longer follow this document's paints.
    while (fFirstScroller) fFirstScroller->Unlink();
    delete Before;
    delete After;
    Before = nullptr;
    After = nullptr;
    HtGlobal()->UnsubscribeLoads(this);
    // A fetch under way was handed this document: it ends before the document does.
    HtWaitImageLoads(this);
    // Not stepped again from the queue once this returns.
    HtUnregisterAnimatedDoc(this);
    Animations.reset();  // owns what is left
    if (fScriptAdapterCreated) delete fScriptAdapter;
    fScriptAdapter = nullptr;
    if (Surface) Surface->SetCanvas(nullptr);
    Styles.reset();
    for (TCSSStyleSheet* s : fHeldSheets) TSelfStyles::Release(s);
}

void THtDocument::AssignSharedSheet(TCSSStyleSheet* Sheet) {
    if (!Sheet) return;
    // A set: a document may hold many sheets, and each is held once.
    if (fHeldSheets.insert(Sheet).second) TSelfStyles::Hold(Sheet);
    Styles->Assign(Sheet);
    // Assign takes the rules only: the imports are fetched at the end of the parse.
    if (Sheet->fImports)
        for (int32_t i = 0; i < Sheet->fImports->Count(); ++i) Styles->Imports()->Add(Sheet->fImports->Strings(i));
}

// --- Parse

void THtDocument::ReadLeadingDeclarations(THtmlParser& HP) {
    bool more = HP.NextItem();
    while (more && HP.TagType == htComment) more = HP.NextItem();
    while (more && HP.TagType == htCustom) {
        if (!fProcessingInstructins) fProcessingInstructins = std::make_unique<TStringList>();
        fProcessingInstructins->Add(u"<!" + HP.Value + u">");
        // Browsers read the declaration without regard to case.
        if (HP.Value.size() >= 7 && SameText(UStringView(HP.Value).substr(0, 7), u"DOCTYPE")) fQuirksMode = false;
        more = HP.NextItem();
        if (more && (HP.TagType == htSpace || HP.TagType == htString) && Trim(HP.Value).empty())
            more = HP.NextItem();
    }
    if (more) HP.RepeatCurrent = true;
}

namespace {

// The root's font size in whole points, never auto: a reset style keeps the
// old value without its flags, and SetValue leaves an unchanged value's flags.
void SetRootFontSize(TBaseElementStyle* S, float SizePx) {
    S->FontSize.SetMUnit(muPt);
    S->FontSize.SetValue(float(Round(SizePx * 72 / 96)));
    S->FontSize.Flags += mfNotAuto;
    if (S->FontSize.Value() != 0) S->FontSize.Flags -= mfZero;
    S->FontSize.Reset();
    S->IntFontSize = SizePx;
}

}  // namespace

void THtDocument::Parse(const UString& HTML, THtmlEncoding AEncoding, int32_t ACodePage) {
    if (fStyle) {
        if (!DefaultFontName.empty()) fStyle->FontName = DefaultFontName;
        if (DefaultFontSize != 0) SetRootFontSize(fStyle, DefaultFontSize);
    }
    Selection->Clear();
    // The printed text map names elements about to go.
    PrintedTextMap.clear();
    ClearChildren();
    fElementEvents.clear();
    fProcessingInstructins.reset();
    fQuirksMode = true;
    Title.clear();
    DestCanvas = nullptr;
    IndexCounter = 1;
    Index = 0;
    NeedRecalc = true;
    BodyElement = this;
    const bool hadAdapter = fScriptAdapter != nullptr;
    {
        Painting = true;
        auto done = Finally([this] { Painting = false; });
        THtmlParser hp(HTML, false);
        hp.Encoding = AEncoding;
        hp.Codepage = uint32_t(ACodePage);
        hp.Root = this;
        hp.GlobalRoot = this;
        ReadLeadingDeclarations(hp);
        if (hp.RepeatCurrent) InternalParse(hp);
        Encoding = hp.Encoding;
        Codepage = hp.Codepage;
    }
    BodySearch();
    // Imports, each fetched once: imported sheets may import again, or each other.
    if (TStringList* imports = Styles->fImports) {
        // Relative imports can grow without end ("./a.css" importing itself), so the
        // number of fetches is bounded too.
        std::set<UString> fetched;
        for (int32_t i = 0; i < imports->Count() && int32_t(fetched.size()) < HtMaxImports; ++i) {
            const UString url = imports->Strings(i);
            if (!fetched.insert(url).second) continue;
            const UString text = GetURL(url, nullptr);
            if (text.empty()) continue;
            Styles->URL = url;
            Styles->Parse(text, -1, false);
        }
    }
    for (const TCSSCustomFont& f : Styles->CustomFonts) {
        if (!OnGetFontData) {
            Surface->RegisterCustomFont(f.FamilyName, f.Src);
            continue;
        }
        std::vector<uint8_t> bytes = OnGetFontData(this, f.Src, nullptr);
        if (bytes.empty() || !Surface->CanvasClass()) continue;
        TBytesStream data(std::move(bytes));
        Surface->CanvasClass()->RegisterCustomFontData(f.FamilyName, &data);
    }
    CalcStyle(Styles.get());
    if (SelfFlow)
        SelfFlow->Reset();
    else
        CheckSelfFlow();
    if (!hadAdapter && fScriptAdapter) fScriptAdapter->Compile();
    ClientWidth = 0;
    GetOrientation();
}

namespace {

// The first node at Path below N, or nil.
THtmlNode* NodeAtPath(THtNode* N, const UString& Path) {
    IHtNodeListPtr l = N->XPath(Path, true);
    return l && l->GetCount() > 0 ? dynamic_cast<THtmlNode*>(l->GetNode(0)) : nullptr;
}

bool CountsAtTop(const THtNode* n) {
    const UString& t = n->fTag;
    return !t.empty() && t != u"!" && t != u"head" && t != u"style" && t != u"meta" && t != u"report-objects" &&
           t != u"script";
}

bool StaysOutsideBody(const THtNode* n) {
    const UString& t = n->fTag;
    return t == u"head" || t == u"style" || t == u"script" || t == u"meta" || t == u"link";
}

}  // namespace

void THtDocument::BodySearch() {
    if (auto* title = dynamic_cast<THtmlNode*>(FindNode(u"title"))) Title = title->GetRawInnerText();
    // Blank text around a lone "html" element (the line break after its end
    // tag) does not make it one of several.
    THtNode* html = nullptr;
    bool others = false;
    for (int32_t i = 0; i < Count() && !others; ++i) {
        THtNode* c = GetNode(i);
        if (c->fTag == u"html" && !html)
            html = c;
        else if (!c->fTag.empty() || c->TagType != htUnknown || !Trim(c->fContent).empty())
            others = true;
    }
    if (html && !others)
        for (int32_t i = Count() - 1; i >= 0; --i)
            if (GetNode(i) != html) DeleteChild(GetNode(i));
    if (Count() == 1 && GetNode(0)->fTag == u"html") {
        CopyAttributesFrom(html);
        fTag = u"html";
        // The attributes take effect as if parsed here: classes, dir, style.
        if (fAttributes) {
            const std::vector<THtAttribute> list = fAttributes->List;
            for (const THtAttribute& a : list) ParseAttribute(a.Name, a.Value);
        }
        GetClassesHashes();
        AdoptChildrenOf(html);
        DeleteChild(html);
    }
    BodyElement = dynamic_cast<THtmlNode*>(NodebyName(u"body"));
    if (!BodyElement) BodyElement = NodeAtPath(this, u"html/body");
    if (BodyElement) {
        int32_t counted = 0;
        for (int32_t i = 0; i < Count(); ++i)
            if (CountsAtTop(GetNode(i))) ++counted;
        if (counted > 1) BodyElement = nullptr;
    }
    if (!BodyElement) {
        if (!fTag.empty()) {
            auto* body = static_cast<TElement*>(AddChild(GetElementClass(u"body", this)));
            body->fTag = u"body";
            // One pass over the list: taking the children out one by one would
            // shift the rest each time.
            std::vector<THtNode*> staying, moving;
            for (int32_t i = 0; i < Count(); ++i) {
                THtNode* c = GetNode(i);
                (c == body || StaysOutsideBody(c) ? staying : moving).push_back(c);
            }
            fNodes->TList::Clear();
            for (THtNode* c : staying) fNodes->Add(c);
            for (THtNode* c : moving) {
                body->GetNodes()->Add(c);
                c->SetParent(body);
            }
            BodyElement = body;
        } else {
            fTag = u"body";
            BodyElement = this;
        }
    } else if (fTag.empty() && !FindNode(u"html")) {
        fTag = u"html";
    }
    if (fTag.empty()) fTag = u"html";
}

void THtDocument::AdoptChildrenOf(THtNode* E) {
    // Only the children's parent changes: they alone rebind; below them only
    // what had E as its container looks for a new one. Rebinding the whole
    // tree would cost a walk up from every node.
    THtNodeList* moved = E->fNodes;
    if (!moved) return;
    E->fNodes = nullptr;
    THtNodeList* own = GetNodes();
    std::vector<THtNode*> pending;
    for (int32_t i = 0; i < moved->Count(); ++i) {
        THtNode* c = static_cast<THtNode*>(moved->Items(i));
        if (!c) continue;
        own->Add(c);
        c->fParent = this;
        if (TElement* e = AsElement(c)) {
            if (e->StyleShared()) e->SetStyle(fStyle, true);  // E's style goes with E
            e->Document = this;
            e->FindContainer();
            if (e->BaseStyle()) e->BaseStyle()->SetPointers();
        }
        for (int32_t j = c->Count() - 1; j >= 0; --j) pending.push_back(c->GetNode(j));
    }
    moved->SetOwnsObjects(false);
    delete moved;
    while (!pending.empty()) {
        THtNode* n = pending.back();
        pending.pop_back();
        if (TElement* e = AsElement(n); e && e->Container == E) e->FindContainer();
        for (int32_t j = n->Count() - 1; j >= 0; --j) pending.push_back(n->GetNode(j));
    }
}

void THtDocument::SetInnerHTML(const UString& s) {
    BodyElement = this;
    TElement::SetInnerHTML(s);
    BodySearch();
}

void THtDocument::SetOuterHTML(const UString& s) {
    BodyElement = this;
    TElement::SetOuterHTML(s);
    BodySearch();
}

void THtDocument::LoadfromFile(const UString& FileName) {
    TStringList l;
    l.LoadFromFile(FileName);
    THtmlEncoding e = heDefault;
    if (l.Encoding() == TEncoding::UTF8())
        e = heUTF8;
    else if (l.Encoding() == TEncoding::Unicode() || l.Encoding() == TEncoding::BigEndianUnicode())
        e = heUTF16;
    Parse(l.Text(), e, 0);
}

// --- Elements, head, adapter, canvas class

const THtmlNodeClass* THtDocument::GetElementClass(const UString& Tag, THtmlNode*) { return HtGetElementClass(Tag); }

TElement* THtDocument::CreateElement(const UString& ATag) {
    auto* e = dynamic_cast<TElement*>(GetElementClass(ATag, this)->Create());
    if (e) e->fTag = LowerCase(ATag);
    return e;
}

TElement* THtDocument::CreateTextNode(const UString& AContent) {
    auto* t = static_cast<TTextElement*>(TTextElement::StaticClass().Create());
    t->fContent = AContent;
    return t;
}

THtmlNode* THtDocument::Head() {
    if (auto* h = dynamic_cast<THtmlNode*>(NodebyName(u"head"))) return h;
    if (BodyElement && BodyElement->fParent && BodyElement->fParent != this)
        if (auto* h = dynamic_cast<THtmlNode*>(BodyElement->fParent->NodebyName(u"head"))) return h;
    if (THtmlNode* h = NodeAtPath(this, u"html/head")) return h;
    THtmlNode* h = AddChild(GetElementClass(u"head", this));
    h->fTag = u"head";
    return h;
}

namespace {
TElement* AddBodyElement(THtDocument* D, const UString& Tag, const UString& Content) {
    auto* parent = dynamic_cast<TElement*>(D->NodebyName(u"head"));
    if (!parent) parent = D;
    auto* e = static_cast<TElement*>(parent->AddChild(&TElement::StaticClass()));
    e->fTag = Tag;
    e->fContent = Content;
    return e;
}
}  // namespace

TElement* THtDocument::AddStyleElement(const UString& StyleContent) { return AddBodyElement(this, u"style", StyleContent); }
TElement* THtDocument::AddScriptElement(const UString& ScriptContent) {
    return AddBodyElement(this, u"script", ScriptContent);
}

IHtNodeListPtr THtDocument::StyleSheets() { return XPath(u"//style"); }

THtScriptAdapter* THtDocument::ScriptAdapter() {
    if (!fScriptAdapter)
        if (const THtScriptAdapterClass* c = HtGlobal()->GetScriptAdapterClass()) {
            fScriptAdapter = c->Create();
            fScriptAdapterCreated = true;
        }
    return fScriptAdapter;
}

void THtDocument::SetScriptAdapter(THtScriptAdapter* Value) {
    if (Value == fScriptAdapter) return;
    if (fScriptAdapterCreated) delete fScriptAdapter;
    fScriptAdapter = Value;
    fScriptAdapterCreated = false;
}

void THtDocument::SetCanvasClass(const THtCanvasClass* Value) {
    if (!Value) Value = HtDefaultCanvasClass;
    if (!Value) throw Exception(u"No canvas class provided to HTML document");
    // A load under way would fill an image of the old canvas class.
    if (HtLoadingImages(this)) throw EHtmlParserException(u"Cannot change canvas class while loading images");
    fCanvasClass = Value;
    fBorderPen.reset(fCanvasClass->PenClass()->Create(0xFF000000, 1.0f));
    DoubleBuffered = fCanvasClass->GetFlags().Contains(hcfNeedBuffer);
    Surface->SetCanvasClass(fCanvasClass);
    ImageCache = std::make_unique<THtImages>();
    std::vector<TElement*> pending{this};
    while (!pending.empty()) {
        TElement* e = pending.back();
        pending.pop_back();
        e->CanvasClassChanged();
        for (int32_t i = e->Count() - 1; i >= 0; --i)
            if (TElement* c = e->_E(i)) pending.push_back(c);
    }
}

void THtDocument::SetOnColorConversion(THtColorConversionProc Value) {
    OnColorConversion = std::move(Value);
    WeightList->ColorConversion = OnColorConversion;
    BeforeWeightList->ColorConversion = OnColorConversion;
    AfterWeightList->ColorConversion = OnColorConversion;
}

void THtDocument::ResetStyle() {
    TStyledHTMLNode::ResetStyle();
    if (!fStyle) return;
    auto convert = [this](uint32_t c) {
        if (OnColorConversion) OnColorConversion(c);
        return c;
    };
    if (fStyle->fBackground) fStyle->fBackground->Color = convert(DefaultBackgroundColor);
    fStyle->fTextColor = convert(DefaultTextColor);
    SetRootFontSize(fStyle, DefaultFontSize);
    fStyle->fOpacity = Opacity;
}

void THtDocument::Repaint() {
    if (Painting) {
        NeedRepaint = true;
        return;
    }
    // A host invalidates its window on OnRepaint and paints later.
    if (OnRepaint)
        OnRepaint(this);
    else
        Paint();
    NeedRepaint = false;
}

void THtDocument::SetScrollLeft(int32_t Value) {
    DocOffsetX = -Value;
    Repaint();
}

void THtDocument::SetScrollTop(int32_t Value) {
    DocOffsetY = -Value;
    Repaint();
}

// --- Document order

void THtDocument::RecalcIndexes() {
    IndexCounter = 0;
    // Pre-order with a work list: trees built through the API may nest
    // deeper than parsing allows.
    std::vector<TElement*> pending{this};
    while (!pending.empty()) {
        TElement* e = pending.back();
        pending.pop_back();
        e->Index = int64_t(GenIndex()) * HtKeyUnit;
        for (int32_t i = e->Count() - 1; i >= 0; --i)
            if (TElement* c = e->_E(i)) pending.push_back(c);
    }
}

// --- Linked resources

bool THtDocument::AllowsURL(const UString& Url) const {
    if (AllowLocalResources || !HtIsRemoteFile(CurrentFile)) return true;
    return !HtIsLocalURL(Url, CurrentFile);
}

UString THtDocument::GetURL(const UString& Url, TElement* Element) {
    if (!AllowsURL(Url)) return UString();
    if (OnGetUrl) return OnGetUrl(this, Url, Element);
    return HtGlobal()->GetURL(this, Url, Element);
}

bool HtIsRemoteFile(const UString& File) {
    const UString l = LowerCase(Trim(File));
    return l.starts_with(u"http://") || l.starts_with(u"https://");
}

bool HtIsLocalURL(const UString& Url, const UString& Base) {
    (void)Base;
    // Relative references resolve against a remote base and stay remote.
    UString l = LowerCase(Trim(Url));
    // Control characters and blanks inside the scheme are dropped by URL readers.
    UString compact;
    for (UChar c : l)
        if (c > u' ') compact += c;
    if (compact.starts_with(u"file:")) return true;
    // A drive letter or a UNC path reads as a local file to path-based resolvers.
    if (compact.size() >= 2 && compact[1] == u':' && compact[0] >= u'a' && compact[0] <= u'z') return true;
    if (compact.starts_with(u"\\\\")) return true;
    return false;
}

// --- Layout of the whole document

void THtDocument::Recalc() {
    CalcCounter = 0;
    CalcSize(0, 0);
    fCacheReady = false;
}

void THtDocument::CalcSize(int32_t FixedWidth, int32_t FixedHeight) {
    ++fGeometryStamp;
    Calculating = true;
    auto done = Finally([this] { Calculating = false; });
    const float oldHeight = CalcHeight();
    // Media rules that depend on sizes see the width laid out now.
    // Styles were computed at the width laid out before: what the rules whose
    // answer differs at the new one match restyles.
    const int32_t styledWidth = ClientWidth;
    if (FixedWidth != 0) ClientWidth = FixedWidth;
    std::vector<const TCSSSelector*> flips =
        Styles ? Styles->MediaWidthFlips(Media, styledWidth, ClientWidth, DeviceWidth) : std::vector<const TCSSSelector*>{};
    // A rule that never matched an element restyles none: no walk for it.
    std::erase_if(flips, [](const TCSSSelector* S) { return !S->MatchedAnElement.load(std::memory_order_relaxed); });
    HtUnstyleMatches(this, flips);
    if (!flips.empty() || Changed()) CalcStyle(Styles.get());
    NeedRecalc = false;
    NeedRepaint = true;
    const float scale = HtDocumentScale(this);
    const int32_t dpi = Surface && Surface->DPI > 0 ? Surface->DPI : 96;
    if (FixedHeight != 0) {
        ClientHeight = FixedHeight;
        InnerHeight = float(FixedHeight);
    } else
        ClientHeight = Round32((ViewPort.Bottom - ViewPort.Top) / scale);
    ScaledClientWidth = Round32(double(ClientWidth) * scale);
    ScaledClientHeight = Round32(double(ClientHeight) * scale);
    AdaptiveClientHeight = AdaptiveZoom ? Ceil(double(ClientHeight) / scale) : ClientHeight;
    if (FixedWidth != 0) ViewPort.Right = ViewPort.Left + float(int64_t(FixedWidth) * dpi / 96);
    if (!TempFlow) TempFlow = std::make_unique<TFlow>();
    TempFlow->Reset();
    ContentWidth = ContentHeight = 0;
    if (!fStyle) return;
    {
        LayoutSection->Enter();
        auto leave = Finally([this] { LayoutSection->Leave(); });
        TMeasure& W = fStyle->Width;
        float clientWidth = float(ClientWidth);
        W.Reset();
        W.Parent = &clientWidth;
        const float avail = W.GetAuto() ? clientWidth : float(W.GetPixels());
        W.Parent = &InnerWidth;
        W.Reset();
        InnerWidth = avail - float(OuterDeltaX()) - float(InnerDeltaX());
        if (AdaptiveZoom)
            OuterRect = TRectF{0, 0, float(int64_t(Ceil(avail / scale)) * dpi / 96), float(Ceil(ClientHeight / scale))};
        else
            OuterRect = TRectF{0, 0, avail, float(ClientHeight)};
        CalcRects();
        Container = this;
        // Numbered across documents: an element moved in from another one
        // never carries this pass's number.
        static std::atomic<uint64_t> boxPasses{0};
        fBoxPass = ++boxPasses;
        CalcBoxes(TempFlow.get());
        ResetNotBoxedForLayout();
        if (THtLineBlock* b = FirstRun()) {
            b->Left = 0;
            b->Top = 0;
        }
        CalcLayout();
        UpdateOutOfFlowPosition();
        if (SelfFlow) {
            float w = std::max(OuterRect.Right, float(Ceil(double(InnerDeltaX()) + OuterDeltaX() + SelfFlow->ContentWidth)));
            float h = std::max(OuterRect.Bottom, float(Ceil(double(InnerDeltaY()) + OuterDeltaY() + SelfFlow->fHeight)));
            w = std::max(w, ContentWidth);
            if (h < ContentHeight && fStyle->Height.GetAuto()) h = ContentHeight;
            if (!fStyle->Width.GetAuto()) w = float(W.GetPixels());
            if (!fStyle->Height.GetAuto()) h = float(fStyle->Height.GetPixels());
            OuterRect.Right = OuterRect.Left + w;
            OuterRect.Bottom = OuterRect.Top + h;
        }
        OuterRect = TRectF{0, 0, OuterRect.Right, std::max(float(ClientHeight), OuterRect.Bottom)};
        CalcRects();
    }
    ContentHeight += float(InnerDeltaY()) + float(OuterDeltaY());
    ResetCache();
    if (CalcHeight() != oldHeight && !Painting && OnSizeChanged) OnSizeChanged(this);
    if (fScriptAdapter && !fOnLoadExecuted) {
        fOnLoadExecuted = true;
        fScriptAdapter->OnLoad(this);
    }
}

}  // namespace qmt

namespace qmt {

// --- Host control

THtHostControl::~THtHostControl() { *this = nullptr; }

THtHostControl& THtHostControl::operator=(vcl::TControl* AControl) {
    if (AControl == FControl) return *this;
    if (FControl && FLink) FLink->RemoveFreeNotification(FControl);
    FControl = AControl;
    if (FControl) {
        // Lets the pointer go when the control is freed before the document.
        if (!FLink)
            FLink = std::make_unique<rtl::TFreeWatch>([this](rtl::TComponent* Freed) {
                if (Freed == FControl) FControl = nullptr;
            });
        FLink->FreeNotification(FControl);
    }
    return *this;
}

}  // namespace qmt
