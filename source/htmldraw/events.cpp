// Element events and script hooks: the queue of element events, events run
// at once through the script adapter, listeners, script callbacks of node
// lists, and what the document does when an element is deleted.
#include "htmldraw.h"
#include "htmldraw/internal.h"

namespace qmt {

using namespace qmt::rtl;

void TElement::RunEvent(const UString& Event, TShiftState Shift) {
    if (Document) Document->AddElementEvent(this, Event, Shift);
}

void TElement::RunImmediateEvent(const UString& Event) {
    if (!Document) return;
    THtScriptAdapter* a = Document->ScriptAdapter();
    if (!a || Document->Event->Stopped()) return;
    const UString script = GetAttribute(u"on" + Event);
    if (!script.empty()) a->Run(this, Event, script);
    if (fEventListeners) {
        const int32_t i = fEventListeners->IndexOf(Event);
        if (i >= 0) a->RunFunction(this, fEventListeners->Objects(i), {});
    }
}

void TElement::AddEventListener(const UString& Event, TObject* AHandler) {
    if (!fEventListeners) fEventListeners = std::make_unique<TStringList>();
    fEventListeners->AddObject(Event, AHandler);
}

void TElement::CallScriptFunction(TObject* Func) {
    THtScriptAdapter* a = Document ? Document->ScriptAdapter() : nullptr;
    if (!a) return;
    const Variant args[] = {Variant(static_cast<TObject*>(this))};
    a->RunFunction(this, Func, args);
}

int32_t TElement::ScriptCompare(TObject* Func, THtNode* Node) {
    THtScriptAdapter* a = Document ? Document->ScriptAdapter() : nullptr;
    if (!a) return 0;
    const Variant args[] = {Variant(static_cast<TObject*>(this)), Variant(static_cast<TObject*>(Node))};
    const Variant r = a->RunFunction(this, Func, args);
    return r.IsEmpty() || r.IsNull() ? 0 : r.AsInteger();
}

Variant TElement::GetTargetValueforProperty(const void* Prop) const {
    if (!Document || !Document->Animations || !Document->AniSection) return Variant::Null();
    Document->AniSection->Enter();
    auto leave = Finally([this] { Document->AniSection->Leave(); });
    for (int32_t i = 0; i < Document->Animations->Count(); ++i)
        if (auto* a = static_cast<TAbstractAnimation*>(Document->Animations->Items(i)); a && a->IsProperty(Prop))
            return a->TargetValue();
    return Variant::Null();
}

bool TElement::HasAnimationsOnProperty(const void* Prop, const TFloatSetter& Setter) const {
    if (!Document || !Document->Animations || !Document->AniSection) return false;
    Document->AniSection->Enter();
    auto leave = Finally([this] { Document->AniSection->Leave(); });
    for (int32_t i = 0; i < Document->Animations->Count(); ++i) {
        auto* a = static_cast<TAbstractAnimation*>(Document->Animations->Items(i));
        if (!a) continue;
        if (a->IsProperty(Prop)) return true;
        if (Setter)
            if (auto* f = dynamic_cast<TAnimatedFloat*>(a); f && f->Setter == Setter) return true;
    }
    return false;
}

void THtDocument::AddElementEvent(TElement* Element, const UString& Event, TShiftState Shift) {
    fElementEvents.push_back(THtElementEvent{Element, Event, Shift});
}

void THtDocument::NotifyElementDeleted(TElement* E) {
    if (fDestroying) return;
    // Nothing may go on writing into the freed style.
    DeleteElementAnimations(E);
    if (Selection && (Selection->StartElement() == E || Selection->EndElement() == E)) Selection->Clear();
    if (SizingElement == E)
        SizingElement = nullptr;
    else if (DragElement == E)
        DragElement = nullptr;
    if (ActiveTable == E) ActiveTable = nullptr;
    if (Event && Event->Target == E) Event->Target = nullptr;
    for (THtElementEvent& ev : fElementEvents)
        if (ev.Element == E) ev.Element = nullptr;
    if (OnElementDeleted) OnElementDeleted(E);
}

void TDocSelection::Clear() {
    if (!Empty() && fDocument) {
        fDocument->NeedRepaint = true;
        fDocument->fCacheReady = false;
    }
    fStartElement = nullptr;
    fEndElement = nullptr;
    StartPos = 0;
    EndPos = 0;
    CellMode = false;
    SingleTable = false;
}

}  // namespace qmt
