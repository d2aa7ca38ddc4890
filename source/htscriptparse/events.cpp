// Script functions as event handlers of host objects: the adapters that run
// a function with an event's values, and the handler a script installs by
// assigning a function to an event property.
#include "htscriptparse.h"
#include "internal.h"

namespace qmt {

using namespace qmt::rtl;

// Without an Owner there is nothing to run the function with, so the event is dropped; the other
// adapters keep the same rule.
void TScriptFunc::AsNotifyEvent(TObject* Sender) {
    if (Owner) Owner->RunFunction(this, {Object2Variant(Sender)});
}

void TScriptFunc::AsCloseQueryEvent(TObject* Sender, bool& CanClose) {
    if (!Owner) return;
    // CanClose travels through the vector: RunVarFunction may change its elements, and element 1
    // is read back after the call.
    std::vector<Variant> params{Object2Variant(Sender), Variant(CanClose)};
    Owner->RunVarFunction(this, params);
    CanClose = params[1].AsBoolean();
}

void TScriptFunc::AsMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
    if (Owner)
        Owner->RunFunction(this, {Object2Variant(Sender), Variant(int32_t(Button)), Variant(int32_t(Shift.Bits())),
                                  Variant(X), Variant(Y)});
}

void TScriptFunc::AsMouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y) {
    if (Owner) Owner->RunFunction(this, {Object2Variant(Sender), Variant(int32_t(Shift.Bits())), Variant(X), Variant(Y)});
}

void TScriptFunc::AsMouseWheel(TObject* Sender, TShiftState Shift, int32_t WheelDelta, TPoint MousePos, bool& Handled) {
    if (!Owner) return;
    std::vector<Variant> params{Object2Variant(Sender), Variant(int32_t(Shift.Bits())), Variant(WheelDelta),
                                Variant(MousePos.X), Variant(MousePos.Y), Variant(Handled)};
    Owner->RunVarFunction(this, params);
    // Handled is element 5 because MousePos takes two places: Sender 0, Shift 1, WheelDelta 2, X
    // 3, Y 4. A parameter added before it moves this index.
    Handled = params[5].AsBoolean();
}

namespace scriptparse {

namespace {

// A handler of event type E that runs F while its parser lives.
template <class E, class... A>
TValue Handler(TScriptFunc* F, void (TScriptFunc::*Adapter)(A...)) {
    // The handler holds F as a raw pointer, so this weak token tells it whether the parser still
    // exists. For a function without Owner the token is empty and counts as expired, so the
    // handler then does nothing.
    std::weak_ptr<const int> alive = F->Owner ? F->Owner->LivenessToken() : std::weak_ptr<const int>();
    E handler = [F, alive, Adapter](A... a) {
        if (alive.expired()) return;
        (F->*Adapter)(a...);
    };
    return TValue::From<E>(std::move(handler));
}

}  // namespace

void SetEventProperty(THtScriptParser* P, TObject* O, const TPropInfo* Prop, const Variant& V) {
    // Empty, null, a nil object and a number equal to 0 all remove the handler. The type is tested
    // before AsInteger so that an object is not converted to a number.
    if (V.IsEmpty() || V.IsNull() || (V.VarType() != varObject && V.AsInteger() == 0) ||
        (V.VarType() == varObject && !V.AsObject())) {
        Prop->ValueSetter(O, TValue());
        return;
    }
    auto* f = V.VarType() == varObject ? dynamic_cast<TScriptFunc*>(V.AsObject()) : nullptr;
    if (!f) return;  // another object changes nothing
    const UString type = LowerCase(Prop->Type->Name);
    TValue h;
    // The notify type is matched by its type info, the others by lower-cased name, each with the
    // adapter whose parameters fit it.
    if (Prop->Type == &TypeInfo<TNotifyEvent>()) h = Handler<TNotifyEvent>(f, &TScriptFunc::AsNotifyEvent);
    else if (type == u"tclosequeryevent") h = Handler<TCloseQueryEvent>(f, &TScriptFunc::AsCloseQueryEvent);
    else if (type == u"tmouseevent") h = Handler<TMouseEvent>(f, &TScriptFunc::AsMouseDown);
    else if (type == u"tmousemoveevent") h = Handler<TMouseMoveEvent>(f, &TScriptFunc::AsMouseMove);
    else if (type == u"tmousewheelevent") h = Handler<TMouseWheelEvent>(f, &TScriptFunc::AsMouseWheel);
    else P->RunErrorFmt(u"Event type %s is not supported", {Prop->Name});
    Prop->ValueSetter(O, h);
}

}  // namespace scriptparse

}  // namespace qmt
