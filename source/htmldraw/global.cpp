// What all documents of the process share: the global object (global style
// rules, the URL callback, the script adapter class, named image sources),
// the element-class registry, the caches of parsed style sheets, the base
// script adapter, and the unit's start-up and shut-down.
#include "htmldraw.h"
#include "vcl/reader.h"
#include <mutex>
#include "htmldraw/internal.h"
#include "rtl/resources.h"
#include "rtl/typinfo.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

// Built on first call, so it is ready even if static data elsewhere asks for it early. It must be
// recursive: HtGlobal holds it while the THtGlobal constructor locks it again, and a plain mutex
// would deadlock there.
std::recursive_mutex& GlobalSection() {
    static std::recursive_mutex m;
    return m;
}
IHtGlobalPtr fHtGlobal;
// These four tables are raw pointers made on first use. htmldraw_Finalization deletes them and
// sets them back to null, so a late accessor call would build a fresh table instead of returning a
// dangling one.
TElementClasses* fElementClasses = nullptr;
TSelfStyles* fSelfStyles = nullptr;
TSelfStyles* fGlobalStyles = nullptr;
TSelfStyles* fLinkedStyles = nullptr;

}  // namespace

// --- Global object

IHtGlobalPtr HtGlobal() {
    std::lock_guard<std::recursive_mutex> g(GlobalSection());
    // The result of new is dropped on purpose, because the constructor puts the object into
    // fHtGlobal before it returns.
    if (!fHtGlobal) new THtGlobal();  // stores itself
    return fHtGlobal;
}

// Passing null clears the slot, after which the next HtGlobal call makes a new object.
void InstallHtGlobal(const IHtGlobalPtr& Value) {
    // Declared outside the locked block so that the previous object is let go after the lock is
    // released. Any destructor this sets off then runs without GlobalSection held.
    IHtGlobalPtr old;
    {
        std::lock_guard<std::recursive_mutex> g(GlobalSection());
        old = fHtGlobal;
        fHtGlobal = Value;
    }
}

THtGlobal::THtGlobal() {
    std::lock_guard<std::recursive_mutex> g(GlobalSection());
    // A second object may be built only after InstallHtGlobal(nullptr) has emptied the slot. The
    // test and the store at the end happen under one lock, so two threads cannot both pass.
    if (fHtGlobal) throw Exception(u"Only single instance of THtGlobal is allowed");
    fStyles = std::make_unique<TStringList>();
    fScriptAdapterClass = &THtScriptAdapter::StaticClass();
    fHtGlobal = IHtGlobalPtr(static_cast<IHtGlobal*>(this));
}

THtGlobal::~THtGlobal() = default;

// Replaces the whole rule text, and null empties it. The parsed sheet is not rebuilt here:
// fStyleSheet is left null, and the next StyleSheet call parses everything anew.
void THtGlobal::SetStyles(const TStrings* Value) {
    if (Value)
        fStyles->Assign(*Value);
    else
        fStyles->Clear();
    // Documents keep rules of the old sheet: it stays until the global object goes.
    if (fStyleSheet) fRetiredSheets.push_back(std::move(fStyleSheet));
    fLastParsedLine = -1;
}

TCSSStyleSheet* THtGlobal::StyleSheet() {
    if (!fStyleSheet) {
        fStyleSheet = std::make_unique<TCSSStyleSheet>();
        fStyleSheet->Parse(fStyles->Text(), -1, false);
        fLastParsedLine = fStyles->Count() - 1;
        return fStyleSheet.get();
    }
    if (fStyles->Count() - 1 > fLastParsedLine) {
        UString added;
        for (int32_t i = fLastParsedLine + 1; i < fStyles->Count(); ++i) added += fStyles->Strings(i);
        // Moved forward before the parse, so the same lines are not parsed twice even if Parse
        // throws.
        fLastParsedLine = fStyles->Count() - 1;
        fStyleSheet->Parse(added, -1, false);
    }
    return fStyleSheet.get();
}

UString THtGlobal::GetURL(THtDocument* Sender, const UString& Url, TElement* Element) {
    return OnGetUrl ? OnGetUrl(Sender, Url, Element) : UString();
}

// The background loader comes with the image loading thread.
void THtGlobal::LoadImage(THtDocument* Doc, const UString& Url, THtImage* Image) {
    qmt::LoadImage(Doc, Url, Image);
}

void THtGlobal::UnsubscribeLoads(THtDocument* Doc) { qmt::UnsubscribeLoads(Doc); }

namespace {
// Splits at the first slash: "_Resource/logo:PNG" gives the name "_resource" and the rest
// "logo:PNG", whose case is kept. Without a slash the whole URL is the name and the rest is empty.
// Rest may be null when just the name is wanted.
UString SourceName(const UString& Url, UString* Rest) {
    const size_t slash = Url.find(u'/');
    if (Rest) *Rest = slash == UString::npos ? UString() : Url.substr(slash + 1);
    return AnsiLowerCase(slash == UString::npos ? Url : Url.substr(0, slash));
}
}  // namespace

// Looks at the source name alone; whether the source can deliver the image shows only in GetImage.
bool THtGlobal::IsVirtualImage(const UString& Url) { return fSources.IndexOf(SourceName(Url, nullptr)) >= 0; }

bool THtGlobal::GetImage(const UString& Url, std::vector<uint8_t>& ImageData) {
    UString rest;
    const int32_t i = fSources.IndexOf(SourceName(Url, &rest));
    if (i < 0) return false;
    return static_cast<THtVirtualImageSource*>(fSources.Objects(i))->GetImage(rest, ImageData);
}

// Names are stored in lower case to match what SourceName yields. A name must not contain a slash,
// since lookups cut the URL at the first one and would not find it. Registering a name again
// replaces its entry.
void THtGlobal::RegisterVirtualImageSource(const UString& SourceName, THtVirtualImageSource* AImageSource) {
    const UString name = AnsiLowerCase(SourceName);
    const int32_t i = fSources.IndexOf(name);
    if (i >= 0) fSources.Delete(i);
    fSources.AddObject(name, AImageSource);
}

bool THtVirtualImageRes::GetImage(const UString& Url, std::vector<uint8_t>& ImageData) {
    const size_t colon = Url.find(u':');
    // Expects "name:type" with both parts present: "logo:PNG" splits at index 4, while "logo",
    // ":PNG" and "logo:" are refused. A second colon would stay in the type.
    if (colon == UString::npos || colon == 0 || colon + 1 >= Url.size()) return false;
    const UString name = Url.substr(0, colon);
    const UString type = Url.substr(colon + 1);
    HRSRC r = FindResource(HInstance(), name, TResourceType(UStringView(type)));
    if (!r) return false;
    const std::span<const uint8_t> data = ResourceData(r);
    ImageData.assign(data.begin(), data.end());
    return true;
}

// --- Element-class registry

TElementClasses* HtElementClasses() {
    // The registry fills itself on first use, so a class can be registered or looked up before
    // htmldraw_Initialization has run.
    if (!fElementClasses) RegisterStandartElementClasses();
    return fElementClasses;
}

void HtRegisterElementClass(const UString& Tag, const THtmlNodeClass* ElementClass) {
    TElementClasses* r = HtElementClasses();
    // The registry's own Register leaves text nodes' class alone.
    if (Tag.empty())
        r->Empty = ElementClass;
    else
        r->Register(Tag, ElementClass);
}

const THtmlNodeClass* HtGetElementClass(const UString& Tag) { return HtElementClasses()->GetElementClass(Tag); }

void RegisterStandartElementClasses() {
    // The pointer has to be set before the first HtRegisterElementClass call. That function goes
    // through HtElementClasses, which would call back here without end while the pointer is null.
    if (!fElementClasses) fElementClasses = new TElementClasses();
    fElementClasses->DefaultClass = &TElement::StaticClass();
    HtRegisterElementClass(u"", &TTextElement::StaticClass());
    HtRegisterElementClass(u"br", &TTextElement::StaticClass());
    HtRegisterElementClass(u"*", &TElement::StaticClass());
    RegisterTableElementClasses();
    RegisterReplacedElementClasses();
}

// --- Style sheet caches

TSelfStyles::TSelfStyles() : THtObjectDictionary(128, true, HtClassFieldOffset<&TCSSStyleSheet::Key>(), nullptr) {}

// Takes charge of the sheet passed in. If the key is already cached, the new sheet is deleted and
// the cached one returned, so callers must go on with the result and not with their own pointer.
TCSSStyleSheet* TSelfStyles::AddSS(const UString& Key, TCSSStyleSheet* StyleSheet) {
    std::lock_guard<std::mutex> g(FLock);
    TObject* found = nullptr;
    if (Find(Key, found) && found) {
        // Adding the cached sheet itself once more must not delete it.
        if (found != StyleSheet) delete StyleSheet;
        return static_cast<TCSSStyleSheet*>(found);
    }
    // Runs before the insertion, so a new sheet that nobody holds yet is not thrown out at once.
    // If every cached sheet is held, nothing is evicted and the cache grows past the limit.
    if (Count() >= HtMaxCachedSheets) Evict();
    // The dictionary reads its key from this field of the object, so it must be filled before
    // AddObject.
    StyleSheet->Key = Key;
    AddObject(StyleSheet);
    return StyleSheet;
}

// Sets StyleSheet to null on a miss. A hit does not raise RefCounter; a caller that keeps the
// sheet does so through Hold.
bool TSelfStyles::FindSS(const UString& Key, TCSSStyleSheet*& StyleSheet) const {
    std::lock_guard<std::mutex> g(FLock);
    TObject* found = nullptr;
    StyleSheet = Find(Key, found) ? static_cast<TCSSStyleSheet*>(found) : nullptr;
    return StyleSheet != nullptr;
}

void TSelfStyles::Hold(TCSSStyleSheet* StyleSheet) {
    if (StyleSheet) std::atomic_ref<int32_t>(StyleSheet->RefCounter).fetch_add(1);
}

// Only lowers the count. A sheet nobody holds stays cached for reuse until Evict removes it.
void TSelfStyles::Release(TCSSStyleSheet* StyleSheet) {
    if (StyleSheet) std::atomic_ref<int32_t>(StyleSheet->RefCounter).fetch_sub(1);
}

// The caller must already hold FLock; locking it here would deadlock, as it is not recursive. Keys
// are gathered first and removed afterwards, so the dictionary does not change while it is being
// traversed.
void TSelfStyles::Evict() {
    std::vector<UString> unheld;
    Traverse(nullptr, [&](TObject*, TObject* V) {
        auto* s = static_cast<TCSSStyleSheet*>(V);
        if (std::atomic_ref<int32_t>(s->RefCounter).load() <= 0) unheld.push_back(s->Key);
    });
    for (const UString& k : unheld) Remove(k);
}

TSelfStyles* HtSelfStyles() {
    if (!fSelfStyles) fSelfStyles = new TSelfStyles();
    return fSelfStyles;
}

TSelfStyles* HtGlobalStyles() {
    if (!fGlobalStyles) fGlobalStyles = new TSelfStyles();
    return fGlobalStyles;
}

TSelfStyles* HtLinkedStyles() {
    if (!fLinkedStyles) fLinkedStyles = new TSelfStyles();
    return fLinkedStyles;
}

// --- Base script adapter

THtScriptAdapter* THtScriptAdapterClass::Create() const { return new THtScriptAdapter(); }

const THtScriptAdapterClass& THtScriptAdapter::StaticClass() {
    static const THtScriptAdapterClass cls("THtScriptAdapter", &TObject::StaticClass());
    return cls;
}
const THtScriptAdapterClass* THtScriptAdapter::ClassType() const { return &StaticClass(); }

void THtScriptAdapter::Run(TElement* Element, const UString& Event, const UString& Script) {
    (void)Event;
    // The prefix is matched without regard to case and something must follow it:
    // "Form.ButtonClick" looks for the method "ButtonClick", while "form." alone does nothing.
    if (!Element || Script.size() <= 5 || LowerCase(UStringView(Script).substr(0, 5)) != u"form.") return;
    THtDocument* d = Element->Document;
    TComponent* form = d && d->Control ? d->Control->Owner() : nullptr;
    if (!form) return;
    // Only a published method that takes exactly the element.
    for (const TMethodInfo* m : GetMethods(form->ClassType(), UStringView(Script).substr(5))) {
        // Overloads that do not fit are passed over, and the first that fits is called and ends
        // the search. If none fits, the script is silently ignored.
        if (m->Visibility != mvPublished || m->IsStatic() || m->ParamCount() != 1) continue;
        const TTypeInfo* t = m->Params[0].ParamType;
        // A parameter without type information is let through; one with it must be of a class
        // type.
        if (t && t->Kind != tkClass) continue;
        Variant args[] = {Variant(static_cast<TObject*>(Element))};
        m->Invoke(form, args);
        return;
    }
}

// The base adapter evaluates no functions and answers Null whatever the arguments.
Variant THtScriptAdapter::RunFunction(TElement* Element, TObject* Func, std::span<const Variant> Params) {
    (void)Element;
    (void)Func;
    (void)Params;
    return Variant::Null();
}

uint32_t RealColor(vcl::TColor Color) { return ControlColortoARGB(nullptr, Color); }

// --- Start-up and shut-down

void htmldraw_Initialization() {
    // "control" elements make controls by class name.
    vcl::RegisterComponentClasses();
    HtSelfStyles();
    HtGlobalStyles();
    HtLinkedStyles();
    HtElementClasses();
    HtRegisterMouseEvent();
    HtRegisterScripting();
    // Makes URLs such as "_resource/logo:PNG" reach THtVirtualImageRes with "logo:PNG". The call
    // also creates the global object if there is none yet.
    HtGlobal()->RegisterVirtualImageSource(u"_resource", new THtVirtualImageRes());
}

void htmldraw_Finalization() {
    // Each step on its own: a failure in one leaves the others to run.
    auto step = [](auto&& f) {
        try {
            f();
        } catch (...) {
        }
    };
    // The thread steps come first, ahead of those that free the registry, the style caches and the
    // global object.
    step([] { HtDestroyAnimationThread(); });
    step([] { HtDestroyImageThread(); });
    step([] {
        delete fElementClasses;
        fElementClasses = nullptr;
    });
    step([] {
        delete fSelfStyles;
        fSelfStyles = nullptr;
        delete fGlobalStyles;
        fGlobalStyles = nullptr;
        delete fLinkedStyles;
        fLinkedStyles = nullptr;
    });
    step([] { InstallHtGlobal(nullptr); });
}

}  // namespace qmt
