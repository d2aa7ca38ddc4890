// The script adapter of documents that drive the script engine: a
// document's "passcript" blocks become one program, run when the document
// is loaded; event texts of elements run as script functions with the
// variables scripts expect (document, this, event, dragged, window, form).
#pragma once
#include <memory>
#include "htmldraw.h"
#include "htscriptparse.h"
#include "rtl/stringlist.h"

namespace qmt {

void htdefscriptadapter_Initialization();

// What document scripts may do, for every adapter made afterwards: by
// default nothing beyond computing, within 10 s. A host that shows only its
// own pages widens them.
extern THtScriptPermissions HtDocumentScriptPermissions;
extern int32_t HtDocumentScriptTimeLimit;  // ms; 0: none

class THtDefScriptAdapter : public THtScriptAdapter {
public:
    static const THtScriptAdapterClass& StaticClass();
    const THtScriptAdapterClass* ClassType() const override;
    ~THtDefScriptAdapter() override;

    void AddScript(const UString& AScript, const UString& AScriptType) override;
    void Compile() override;
    void OnLoad(THtDocument* ADocument) override;
    void Run(TElement* Element, const UString& Event, const UString& Script) override;
    void RegisterObject(const UString& Name, rtl::TObject* Value) override;
    rtl::Variant RunFunction(TElement* Element, rtl::TObject* Func, std::span<const rtl::Variant> Params) override;
    // Calls the published method of Control that Script names.
    void CallRTTI(rtl::TObject* Control, const UString& Event, const UString& Script);

    UString FScriptText;
    bool FHasScript = false;
    std::unique_ptr<rtl::TStringList> FObjects;  // names to objects, not owned
    std::unique_ptr<THtScriptParser> SP;

private:
    // The variables every run sees: window, form and the registered objects.
    void SetCommonVariables(THtDocument* ADocument);
};

}  // namespace qmt
