/*
 * Gathers a document's script blocks into one text, compiles it when first needed and runs it or
 * single event texts against it. AddScript fills FScriptText; OnLoad, Run and RunFunction compile
 * if SP is still null and then share the program that SP holds. Each sets the script variables
 * just before the run, so the script sees the current document and element. The initialization
 * function makes this adapter the library's choice and registers the classes scripts can create.
 */
#include "htdefscriptadapter.h"
#include "rtl/typinfo.h"
#include "vcl/controls.h"

namespace qmt {

using namespace qmt::rtl;

THtScriptPermissions HtDocumentScriptPermissions{};
int32_t HtDocumentScriptTimeLimit = 10000;

namespace {

class TDefScriptAdapterClass : public THtScriptAdapterClass {
public:
    using THtScriptAdapterClass::THtScriptAdapterClass;
    THtScriptAdapter* Create() const override { return new THtDefScriptAdapter(); }
};

TObject* NewElement() { return new TElement(); }
TObject* NewMouseEvent() { return new THtMouseEvent(); }
// A script names a canvas class by the script view of it; nil gives the
// default canvas class, any other object is no canvas class.
TObject* NewDocument(TObject* ACanvasClass) {
    const THtCanvasClass* canvasClass = nullptr;
    if (ACanvasClass) {
        const auto* view = dynamic_cast<const TScriptClass*>(ACanvasClass);
        // Both casts must succeed: the object has to be a script's view of a class, and that class
        // a canvas class; otherwise the null raises the error below.
        canvasClass = view ? dynamic_cast<const THtCanvasClass*>(view->ClassPtr) : nullptr;
        if (!canvasClass) throw EInvalidCast("Invalid class typecast");
    }
    return THtDocument::StaticClass().Create(canvasClass);
}

}  // namespace

const THtScriptAdapterClass& THtDefScriptAdapter::StaticClass() {
    // A function-local static is built on first use, so the record exists whichever unit asks
    // first.
    static const TDefScriptAdapterClass cls("THtDefScriptAdapter", &THtScriptAdapter::StaticClass());
    return cls;
}
const THtScriptAdapterClass* THtDefScriptAdapter::ClassType() const { return &StaticClass(); }

THtDefScriptAdapter::~THtDefScriptAdapter() = default;

void THtDefScriptAdapter::AddScript(const UString& AScript, const UString& AScriptType) {
    // The comparison ignores case. Blocks of another type leave FHasScript false, which makes Run
    // and RunFunction return without doing anything.
    if (!SameText(AScriptType, u"text/passcript") && !SameText(AScriptType, u"passcript")) return;
    // The line break keeps a trailing line comment or last word of one block from swallowing the
    // start of the next.
    FScriptText += u"\r\n" + AScript;
    FHasScript = true;
}

void THtDefScriptAdapter::Compile() {
    auto p = std::make_unique<THtScriptParser>(FScriptText);
    p->SetPermissions(HtDocumentScriptPermissions);
    p->SetTimeLimit(HtDocumentScriptTimeLimit);
    p->Parse();
    // SP is set only after Parse returned; if it throws, SP stays as it was and the next caller
    // compiles again.
    SP = std::move(p);
}

void THtDefScriptAdapter::SetCommonVariables(THtDocument* ADocument) {
    vcl::TControl* control = ADocument ? ADocument->Control.get() : nullptr;
    if (control) {
        SP->SetVar(u"window", Object2Variant(control));
        SP->SetVar(u"form", Object2Variant(control->Owner()));
    }
    // FObjects is null until the first RegisterObject. Names registered before the compile reach
    // the program here.
    for (int32_t i = 0; FObjects && i < FObjects->Count(); ++i)
        SP->SetObj(FObjects->Strings(i), FObjects->Objects(i));
}

void THtDefScriptAdapter::OnLoad(THtDocument* ADocument) {
    if (!SP && !FScriptText.empty()) Compile();
    if (!SP) return;
    SP->SetVar(u"document", Object2Variant(ADocument));
    SP->SetVar(u"this", Object2Variant(ADocument));
    SetCommonVariables(ADocument);
    // Runs last, because the program's main body may already use the variables set above.
    SP->Run();
}

void THtDefScriptAdapter::Run(TElement* Element, const UString& Event, const UString& Script) {
    (void)Event;
    if (!FHasScript) return;
    if (!SP) Compile();
    // Owns the compiled function during the call, so it is freed after the run, also when the run
    // throws.
    std::unique_ptr<TScriptFunc> f(SP->CreateAnonymousFunction(Script, false, UString()));
    RunFunction(Element, f.get(), {});
}

void THtDefScriptAdapter::RegisterObject(const UString& Name, TObject* Value) {
    if (!FObjects) FObjects = std::make_unique<TStringList>();
    FObjects->AddObject(Name, Value);
    if (SP) SP->SetObj(Name, Value);
}

Variant THtDefScriptAdapter::RunFunction(TElement* Element, TObject* Func, std::span<const Variant> Params) {
    if (!FHasScript) return Variant();
    if (!SP) Compile();
    THtDocument* doc = Element ? Element->Document : nullptr;
    SP->SetVar(u"document", Object2Variant(doc));
    SP->SetVar(u"this", Object2Variant(Element));
    SP->SetVar(u"event", Object2Variant(doc ? doc->Event.get() : nullptr));
    SP->SetVar(u"dragged", Object2Variant(doc ? doc->DragElement : nullptr));
    SetCommonVariables(doc);
    return SP->RunFunction(As<TScriptFunc>(Func), Params);
}

void THtDefScriptAdapter::CallRTTI(TObject* Control, const UString& Event, const UString& Script) {
    (void)Event;
    if (Control) InvokeMethod(Control, Script, {});
}

void htdefscriptadapter_Initialization() {
    HtGlobal()->SetScriptAdapterClass(&THtDefScriptAdapter::StaticClass());
    const THtNativeRoutine newElement = HtNative(NewElement), newDocument = HtNative(NewDocument),
                           newMouseEvent = HtNative(NewMouseEvent);
    // A class the library registered already stays as it is.
    try {
        // Each class has its own try, so one that is refused does not keep the next from being
        // registered.
        HtScriptGlobal->RegisterClass(u"Create()", &newElement, &TElement::StaticClass());
    } catch (const Exception&) {
    }
    try {
        HtScriptGlobal->RegisterClass(u"Create(ACanvasClass: THtCanvasClass = nil)", &newDocument,
                                      &THtDocument::StaticClass());
    } catch (const Exception&) {
    }
    try {
        HtScriptGlobal->RegisterClass(u"Create()", &newMouseEvent, &THtMouseEvent::StaticClass());
    } catch (const Exception&) {
    }
}

}  // namespace qmt
