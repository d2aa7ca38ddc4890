// Element events and script hooks: the queue of element events, events run
// at once through the script adapter, listeners, script callbacks of node
// lists, and what the document does when an element is deleted.
#include "htmldraw.h"
#include <algorithm>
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

void THtDocument::DoOnClick(TElement* Sender, TShiftState Shift) {
    // Children are released before their parent: the first element clicked is the target.
    if (!Event->Target) Event->Target = Sender;
    AddElementEvent(Sender, Shift.Contains(ssDouble) ? u"dblclick" : u"click", Shift);
}

void THtDocument::DoElementEnter(TElement* Sender) {
    if (OnElementEnter) OnElementEnter(Sender);
    AddElementEvent(Sender, u"mouseover", Event->Shift);
}

void THtDocument::DoElementExit(TElement* Sender) {
    if (OnElementExit) OnElementExit(Sender);
    AddElementEvent(Sender, u"mouseout", Event->Shift);
}

void THtDocument::RunElementEvents() {
    if (fRunningEvents) return;
    fRunningEvents = true;
    // The batch is what is queued now; whatever its entries raise waits for the next run.
    const size_t batch = fElementEvents.size();
    auto trim = Finally([this, batch] {
        // The whole batch goes, also the entries a stop skipped: they belong to this input.
        fElementEvents.erase(fElementEvents.begin(), fElementEvents.begin() + ptrdiff_t(std::min(batch, fElementEvents.size())));
        fRunningEvents = false;
    });
    // Without an adapter no script runs, but clicks still reach OnClick.
    THtScriptAdapter* a = ScriptAdapter();
    for (size_t i = 0; i < batch && !Event->Stopped(); ++i) {
        // A copy: handlers may append to the queue and move its entries.
        const THtElementEvent ev = fElementEvents[i];
        if (!ev.Element) continue;
        const bool click = ev.Event == u"click";
        if (click && ev.Element->Tag() == u"a") Event->StopPropagation();
        Event->Button = ev.Shift.Contains(ssLeft) ? 1 : ev.Shift.Contains(ssRight) ? 3 : ev.Shift.Contains(ssMiddle) ? 2 : 0;
        Event->Shift = ev.Shift;
        if (a) {
            const UString script = ev.Element->GetAttribute(u"on" + ev.Event);
            if (!script.empty()) a->Run(ev.Element, ev.Event, script);
            if (fElementEvents[i].Element && ev.Element->EventListeners()) {
                const int32_t l = ev.Element->EventListeners()->IndexOf(ev.Event);
                if (l >= 0) a->RunFunction(ev.Element, ev.Element->EventListeners()->Objects(l), {});
            }
        }
        if (click && OnClick && fElementEvents[i].Element) OnClick(ev.Element);
    }
}

void THtDocument::NotifyElementDeleted(TElement* E) {
    if (fDestroying) return;
    // Nothing may go on writing into the freed style.
    DeleteElementAnimations(E);
    std::erase(fDragOverList, E);
    std::erase(fRemoveAfterInput, E);
    std::erase(fHoveredInMove, E);
    if (RunningElements) RunningElements->Extract(E);
    std::erase(LeftForNextPage, E);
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

void THtDocument::RemoveAfterInput(TElement* E) {
    if (E && std::find(fRemoveAfterInput.begin(), fRemoveAfterInput.end(), E) == fRemoveAfterInput.end())
        fRemoveAfterInput.push_back(E);
}

void THtDocument::RemovePendingElements() {
    // Freeing one takes its descendants off the list (NotifyElementDeleted).
    while (!fRemoveAfterInput.empty()) {
        TElement* e = fRemoveAfterInput.back();
        fRemoveAfterInput.pop_back();
        if (THtNode* p = e->Parent()) try {
                p->DeleteChild(e);
            } catch (const Exception&) {
                // Not among its parent's children any more: not the tree's to free.
            }
    }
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
