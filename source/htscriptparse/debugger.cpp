// Debugging scripts: the stepping modes and breakpoints a parser checks
// before each expression, the pause loop, the debugger that sits between the
// parsers and the host's window, and the visualizers that render values as
// small HTML fragments for it.
#include <algorithm>
#include <thread>
#include <unordered_set>
#include "htscriptparse.h"
#include "htxml.h"
#include "internal.h"
#include "rtl/syscolors.h"

namespace qmt {

using namespace qmt::rtl;

// Stops and resumes debugged scripts and turns their values into HTML for the host's window.
// CheckPause compares the current line, position and call depth with the marks left by the last
// step command, then tries the unit's breakpoints, and waits in a loop while the mode is
// sdmPaused. Commands from the window pass through THtDefaultScriptDebugger, which follows one
// script at a time, and they end the wait by changing the parser's mode. Values are rendered by
// visualizers looked up by type name. Object links they write are remembered in a shared set,
// which GetDebugObject consults and OnResume empties.
QMT_IMPLEMENT_CLASS(THtBreakpoint, TObject)
QMT_IMPLEMENT_CLASS(THtBreakpoints, TObjectList)
QMT_IMPLEMENT_CLASS(THtDefaultScriptDebugger, THtScriptDebugger)
QMT_IMPLEMENT_CLASS(THtScriptDebuggerVisualizer, TObject)
QMT_IMPLEMENT_CLASS(THtScriptDebuggerObjectVisualizer, THtScriptDebuggerVisualizer)
QMT_IMPLEMENT_CLASS(THtScriptDebuggerStringListVisualizer, THtScriptDebuggerVisualizer)
QMT_IMPLEMENT_CLASS(THtScriptDebuggerColorVisualizer, THtScriptDebuggerVisualizer)
QMT_IMPLEMENT_CLASS(THtScriptDebuggerBooleanVisualizer, THtScriptDebuggerVisualizer)

namespace {

// Put in front of what GetDebugVariable returns. The fragments from GetDebugObject come without
// it.
const UString kStyleBlock =
    u"<style>body {background: white; font-size: 9pt; } a {color: navy} td {padding: 3px 2px; resize: horizontal} "
    u".name {white-space: nowrap; border-right: dotted #eee 1px} table {width: 100%; border: solid orange 1px; "
    u"padding: 4px 4px; border-radius: 3px}</style>";

// Keys are lower-case type names and the map owns the visualizers. As a static inside a function
// it is built on first use, so it exists whenever the first registration happens.
std::unordered_map<UString, std::unique_ptr<THtScriptDebuggerVisualizer>>& Visualizers() {
    static std::unordered_map<UString, std::unique_ptr<THtScriptDebuggerVisualizer>> v;
    return v;
}

// Hands out the owning pointer itself, so that GetGlobalBreakpoints can fill it on demand and
// FreeDebuggerSupport can reset it.
std::unique_ptr<THtBreakpoints>& GlobalBreakpoints() {
    static std::unique_ptr<THtBreakpoints> b;
    return b;
}

// The objects rendered as links during the current pause: the only
// addresses the window may hand back (cleared when the script resumes).
std::unordered_set<const TObject*>& RenderedObjects() {
    static std::unordered_set<const TObject*> s;
    return s;
}

// The link text is the object's address as a decimal number. Recording the object here is what
// lets GetDebugObject accept that number later; a link written without it would open to an empty
// string.
UString ObjectLink(const TObject* O) {
    RenderedObjects().insert(O);
    return IntToStr(int64_t(reinterpret_cast<uintptr_t>(O)));
}

// Empty and null values give an empty string, and longer text is cut: with a MaxLength of 200, a
// text of 300 characters keeps its first 200. Callers encode the result afterwards, so the cut
// cannot split an HTML entity.
UString ValueText(const Variant& V, size_t MaxLength) {
    if (V.IsEmpty() || V.IsNull()) return UString();
    UString s = V.AsString();
    if (s.size() > MaxLength) s.resize(MaxLength);
    return s;
}

// The parser's units in its table's order.
std::vector<THtScriptUnit*> UnitsOf(const THtScriptParser* P) {
    std::vector<THtScriptUnit*> r;
    // The cursor GetNext moves through the table; the loop ends at the first nil it returns.
    int32_t i = 0;
    while (TObject* o = P->fUnits->GetNext(i)) r.push_back(static_cast<THtScriptUnit*>(o));
    return r;
}

// Kinds whose values the object table does not show.
bool HiddenKind(TTypeKind K) {
    switch (K) {
        case tkUnknown: case tkSet: case tkMethod: case tkRecord: case tkInterface: case tkDynArray: case tkClassRef:
        case tkPointer: case tkProcedure:
            return true;
        default: return false;
    }
}

// The object a value holds; nil for nil and for other values.
TObject* ObjectOf(const Variant& V) { return V.VarType() == varObject ? V.AsObject() : nullptr; }

// The cast gives nil both for a missing object and for one that is no string list, so StringLines
// prints "nil" in either case.
TStrings* StringsOf(const Variant& V) { return dynamic_cast<TStrings*>(ObjectOf(V)); }

UString StringLines(TStrings* L) {
    if (!L) return u"nil";
    UString r;
    // The last index shown is 20, so a list of 50 strings gives 21 lines, 0 to 20. For an empty
    // list the bound is -1 and the result is an empty string.
    for (int32_t i = 0; i <= std::min(20, L->Count() - 1); ++i)
        r += u"<span style=\"color: blue\">" + IntToStr(i) + u" </span>" + HtmlEncode(L->Strings(i)) + u"<br>";
    return r;
}

}  // namespace

// --- Units and breakpoint lists

THtScriptUnit::THtScriptUnit() = default;
THtScriptUnit::THtScriptUnit(const UString& AName) { SetUnitName(AName); }
THtScriptUnit::~THtScriptUnit() = default;

// The sign is tested before the cast to size_t, which would turn a negative line into a huge
// index. The entry must equal 1 exactly, so further flags must not be stored in fCodeLines itself.
bool THtScriptUnit::HasCodeAt(int32_t ALine) const {
    return ALine >= 0 && size_t(ALine) < fCodeLines.size() && fCodeLines[size_t(ALine)] == 1;
}

// Returns nil when the line has a breakpoint already or holds no code, so the unit's code lines
// must be known before breakpoints can be set. The unit owns the new object, and the returned
// pointer is good until that breakpoint is removed.
THtBreakpoint* THtScriptUnit::AddBreakPoint(int32_t ALine, int32_t APassCount, const UString& ACondition) {
    if (HasBreakpointAt(ALine) || !HasCodeAt(ALine)) return nullptr;
    auto b = std::make_unique<THtBreakpoint>(FUnitName, ALine, APassCount, ACondition, UString(), UString());
    THtBreakpoint* r = b.get();
    fBreakpoints[ALine] = std::move(b);
    return r;
}

// Walks from the start of the map to the Index-th entry, so Index is a rank among the breakpoints
// and not a line number. Adding or removing a breakpoint can shift it.
THtBreakpoint* THtScriptUnit::GetBreakpoint(int32_t Index) const {
    if (Index < 0 || Index >= BreakpointCount()) return nullptr;
    return std::next(fBreakpoints.begin(), Index)->second.get();
}

THtBreakpoint* THtScriptUnit::GetBreakpointAt(int32_t ALine) const {
    auto it = fBreakpoints.find(ALine);
    return it == fBreakpoints.end() ? nullptr : it->second.get();
}

void THtScriptUnit::RemoveBreakpoint(int32_t ALine) { fBreakpoints.erase(ALine); }

void THtScriptUnit::ToggleBreakpoint(int32_t ALine) {
    if (HasBreakpointAt(ALine))
        RemoveBreakpoint(ALine);
    else
        AddBreakPoint(ALine, 0, UString());
}

// Works on a copy, since HasCodeAt relies on the plain 1 in fCodeLines. Bit 1 marks code and bit 2
// a breakpoint, so a code line with a breakpoint reads 3; the debugger adds 4 for the line where
// the script is paused.
std::vector<uint8_t> THtScriptUnit::GetLinesAttributes() const {
    std::vector<uint8_t> r = fCodeLines;
    for (const auto& [line, b] : fBreakpoints)
        if (line >= 0 && size_t(line) < r.size()) r[size_t(line)] |= 2;
    return r;
}

int32_t THtBreakpoints::BreakpointIndex(const UString& AUnitName, int32_t ALine) const {
    for (int32_t i = 0; i < Count(); ++i)
        if (GetItem(i)->Line == ALine && SameText(GetItem(i)->ScriptUnitName, AUnitName)) return i;
    return -1;
}

// A breakpoint with an empty ScriptID belongs to whichever script asks, while one with an ID must
// match it exactly. Unit names are compared without regard to case, and the first match in list
// order wins.
int32_t THtBreakpoints::BreakpointIndex(const UString& AScriptID, const UString& AUnitName, int32_t ALine) const {
    for (int32_t i = 0; i < Count(); ++i) {
        const THtBreakpoint* b = GetItem(i);
        if (b->Line == ALine && SameText(b->ScriptUnitName, AUnitName) &&
            (b->ScriptID.empty() || b->ScriptID == AScriptID))
            return i;
    }
    return -1;
}

void THtBreakpoints::ToggleBreakpoint(const UString& AScriptID, const UString& AUnitName, int32_t ALine) {
    // Without a script ID the first breakpoint at that unit and line is taken, whatever script it
    // names. With one, a breakpoint open to all scripts also counts as a match and is deleted
    // rather than joined by a second.
    const int32_t i = AScriptID.empty() ? BreakpointIndex(AUnitName, ALine) : BreakpointIndex(AScriptID, AUnitName, ALine);
    if (i >= 0)
        Delete(i);
    else
        Add(new THtBreakpoint(AUnitName, ALine, 0, UString(), UString(), AScriptID));
}

// --- The parser's stepping

void THtScriptParser::Pause() {
    // Nothing could resume a script paused without a debugger.
    if (HtScriptDebuggerGlobal) SetDebuggerMode(sdmPaused);
}

// Three stages in a fixed order: the stepping mode may pause, then a breakpoint may, then the wait
// begins if the mode ended up paused. Step marks come from StepOver, TraceInto, RuntoCursor and
// RunUntilReturn.
void THtScriptParser::CheckPause() {
    const int32_t line = CurrentLine(), pos = CurrentPos(), depth = int32_t(DebugStack.size());
    switch (fDebuggerMode) {
        case sdmStepOver:
            // Not inside the calls of the line, nor back on the line's earlier
            // parts; returning from the function stops in the caller.
            if (!(depth > FStepDepth || (depth == FStepDepth && line == FStepLine && pos < FStepPos))) Pause();
            break;
        case sdmGotoFirstLine: Pause(); break;
        // Depth plays no part here, so the first expression of a called function on another line
        // stops. Just the earlier positions of the starting line in the same unit are passed over.
        case sdmTraceInto:
            if (line != FStepLine || CurrentUnit() != FStepUnit || pos >= FStepPos) Pause();
            break;
        case sdmGotoLine:
            if (line == FStepLine && CurrentUnit() == FStepUnit) Pause();
            break;
        // Pauses once the stack is shallower than when the command was given. From depth 0 this
        // cannot happen, so the script then runs on until a breakpoint or its end.
        case sdmUntilReturn:
            if (depth < FStepDepth) Pause();
            break;
        default: break;
    }
    // Breakpoints work during stepping and running to a line too, unless debugging is disabled. A
    // pause already set by the stepping mode skips this block, so that visit does not raise the
    // breakpoint's Counter.
    if (fDebuggerMode != sdmPaused && fDebuggerMode != sdmDisabled) {
        const bool newVisit = line != FVisitLine || pos <= FVisitPos;
        FVisitLine = line;
        FVisitPos = pos;
        THtScriptUnit* unit = CurrentUnit();
        if (newVisit && unit && unit->BreakpointCount() > 0)
            if (THtBreakpoint* b = unit->GetBreakpointAt(line); b && CheckBreakpoint(b)) Pause();
    }
    // Tested afresh because Pause does nothing when there is no debugger, and OnPause can set the
    // mode back to sdmNone.
    if (fDebuggerMode != sdmPaused) return;
    // On the main thread the loop has to pump the window's messages itself, or the command that
    // ends the pause could not arrive. On another thread it polls the mode every 10 ms while the
    // main thread serves the window.
    if (TThread::IsMainThread()) {
        while (fDebuggerMode == sdmPaused && HtScriptDebuggerGlobal && !Halted())
            HtScriptDebuggerGlobal->ProcessMessages(this);
    } else {
        // The main thread may run this parser's code meanwhile.
        const int32_t held = RunLock.ReleaseAll();
        while (fDebuggerMode == sdmPaused && HtScriptDebuggerGlobal && !Halted())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Takes the lock back to the depth it had before the wait, so that the releases further up
        // the call chain still balance.
        RunLock.Reacquire(held);
    }
    if (fDebuggerMode == sdmPaused) fDebuggerMode = sdmNone;  // the debugger went or the script was halted
    // Marks the place of the pause as visited. The rest of this line then does not trigger its
    // breakpoint a second time after resuming, even if expressions evaluated during the pause had
    // moved the marks.
    FVisitLine = CurrentLine();
    FVisitPos = CurrentPos();
}

bool THtScriptParser::CheckBreakpoint(THtBreakpoint* Breakpoint) {
    // Counter rises on every visit, before the condition is looked at. A PassCount of 0 or 1 lets
    // the first visit stop; with 3 the first two pass and the third and later ones can stop.
    if (++Breakpoint->Counter < Breakpoint->PassCount) return false;
    if (Breakpoint->Condition.empty()) return true;
    // The condition is evaluated by this same parser at the point where the script stands, and
    // only a result equal to true stops it.
    return Evaluate(Breakpoint->Condition) == Variant(true);
}

void THtScriptParser::Continue() { SetDebuggerMode(sdmNone); }

void THtScriptParser::StepOver() {
    // The marks are stored before the mode changes. A script paused off the main thread polls the
    // mode and may run on at once, so it must find them complete; the other step commands keep the
    // same order.
    FStepLine = CurrentLine();
    FStepPos = CurrentPos();
    FStepDepth = int32_t(DebugStack.size());
    SetDebuggerMode(sdmStepOver);
}

void THtScriptParser::TraceInto() {
    FStepLine = CurrentLine();
    FStepPos = CurrentPos();
    FStepUnit = CurrentUnit();
    SetDebuggerMode(sdmTraceInto);
}

void THtScriptParser::RuntoCursor(const UString& AUnitName, int32_t ALine) {
    // CheckPause compares unit pointers, so a unit that is not in the table yet is entered now.
    // ProcessUnit later fills that same object, and the pointer stays the right one to compare.
    FStepUnit = GetOrCreateUnit(AUnitName);
    FStepLine = ALine;
    SetDebuggerMode(sdmGotoLine);
}

void THtScriptParser::RunUntilReturn() {
    FStepLine = CurrentLine();
    FStepPos = CurrentPos();
    FStepUnit = CurrentUnit();
    FStepDepth = int32_t(DebugStack.size());
    SetDebuggerMode(sdmUntilReturn);
}

void THtScriptParser::RuntoFirstLine() {
    // The next CheckPause stops wherever it is reached. A parser with debugging disabled keeps
    // that mode.
    if (fDebuggerMode != sdmDisabled) SetDebuggerMode(sdmGotoFirstLine);
}

void THtScriptParser::AddBreakPoint(const UString& AUnitName, int32_t ALine, int32_t APassCount,
                                    const UString& ACondition) {
    // An unknown unit name creates an empty unit, which has no code lines and therefore takes no
    // breakpoint. The unit has to be parsed first.
    GetOrCreateUnit(AUnitName)->AddBreakPoint(ALine, APassCount, ACondition);
}

void THtScriptParser::ToggleBreakpoint(const UString& AUnitName, int32_t ALine) {
    GetOrCreateUnit(AUnitName)->ToggleBreakpoint(ALine);
}

void THtScriptParser::RemoveBreakpoint(const UString& AUnitName, int32_t ALine) {
    GetOrCreateUnit(AUnitName)->RemoveBreakpoint(ALine);
}

bool THtScriptParser::HasCodeAt(const UString& AUnitName, int32_t ALine) {
    return GetOrCreateUnit(AUnitName)->HasCodeAt(ALine);
}

TExVariable* THtScriptParser::GetDebugVariable(const UString& Name) {
    // Searches from the innermost call outwards, so a local hides one of the same name in a
    // caller, and callers' locals are found too. Frames without locals are passed over, and the
    // parser's own lookup comes last; the false arguments keep a mistyped name from creating a
    // variable.
    for (auto f = DebugStack.rbegin(); f != DebugStack.rend(); ++f)
        if ((*f)->LocalVars)
            if (TExVariable* v = (*f)->LocalVars->GetVariable(Name, false)) return v;
    return GetVariable(Name, false, false);
}

void THtScriptParser::Free() {
    // A paused script still has CheckPause on some call stack, waiting on this object's mode.
    // Deleting it there would let the loop go on in freed memory.
    if (Paused()) throw EHtScriptException(UString(u"Script is paused and cannot be destroyed"));
    delete this;
}

// --- The debugger

void THtScriptDebugger::RegisterVisualizer(const UString& TypeName, THtScriptDebuggerVisualizer* Value) {
    // Takes ownership and deletes the visualizer registered before under that name. An object may
    // therefore be registered under one name only, or it would be deleted twice.
    Visualizers()[LowerCase(TypeName)].reset(Value);
}

THtScriptDebuggerVisualizer* THtScriptDebugger::GetTypeVisualizer(const UString& TypeName) {
    auto it = Visualizers().find(LowerCase(TypeName));
    return it == Visualizers().end() ? nullptr : it->second.get();
}

THtScriptDebuggerVisualizer* THtScriptDebugger::GetVariableVisualizer(TExVariable* EV) {
    const Variant& v = EV->FValue;
    if (v.VarType() == varObject) {
        // Records travel inside a wrapper object, so they are looked up by the record's type name
        // and not by the wrapper's class.
        if (const auto* w = dynamic_cast<const THtRecordWrapper*>(v.AsObject()))
            return w->TypeInfo() ? GetTypeVisualizer(w->TypeInfo()->Name) : nullptr;
        // Climbs from the object's own class to its ancestors, so the nearest registered class
        // wins: a TStringList gets its list view and not the general TObject table. For nil the
        // loop does not start.
        for (const TClass* c = v.AsObject() ? v.AsObject()->ClassType() : nullptr; c; c = c->ClassParent())
            if (THtScriptDebuggerVisualizer* r = GetTypeVisualizer(c->ClassName())) return r;
        return nullptr;
    }
    // Simple values are grouped under one type name for each family. RegisterDebuggerSupport
    // provides none of these four, so until a host registers them the caller gets nil and
    // GetDebugVariable prints plain text.
    switch (v.VarType()) {
        case varSmallint: case varInteger: case varWord: case varLongWord: return GetTypeVisualizer(u"integer");
        case varSingle: case varDouble: case varCurrency: return GetTypeVisualizer(u"single");
        case varDate: return GetTypeVisualizer(u"tdatetime");
        case varUString: return GetTypeVisualizer(u"string");
        default: return nullptr;
    }
}

THtBreakpoints* THtScriptDebugger::GetGlobalBreakpoints() {
    // Created on first request and kept by the static pointer; the caller borrows it and must not
    // free it.
    if (!GlobalBreakpoints()) GlobalBreakpoints() = std::make_unique<THtBreakpoints>();
    return GlobalBreakpoints().get();
}

namespace scriptparse {

void RegisterDebuggerSupport() {
    RegisterClassType<THtBreakpoint>()
        .Public()
        .Field("ScriptID", &THtBreakpoint::ScriptID)
        .Field("ScriptUnitName", &THtBreakpoint::ScriptUnitName)
        .Field("Line", &THtBreakpoint::Line)
        .Field("PassCount", &THtBreakpoint::PassCount)
        .Field("Counter", &THtBreakpoint::Counter)
        .Field("Condition", &THtBreakpoint::Condition)
        .Field("LogMessage", &THtBreakpoint::LogMessage);
    // The order of these calls does not matter, because the lookup starts at the most derived
    // class. Running them again replaces the earlier objects.
    THtScriptDebugger::RegisterVisualizer(u"TObject", new THtScriptDebuggerObjectVisualizer);
    THtScriptDebugger::RegisterVisualizer(u"TColor", new THtScriptDebuggerColorVisualizer);
    THtScriptDebugger::RegisterVisualizer(u"boolean", new THtScriptDebuggerBooleanVisualizer);
    THtScriptDebugger::RegisterVisualizer(u"TStringList", new THtScriptDebuggerStringListVisualizer);
}

void FreeDebuggerSupport() {
    // Pointers handed out by GetTypeVisualizer and GetGlobalBreakpoints are dead after this.
    Visualizers().clear();
    GlobalBreakpoints().reset();
    RenderedObjects().clear();
}

}  // namespace scriptparse

// Decides whether Sender becomes the script shown in the window. It is refused during an
// evaluation or while another script is paused: if A is paused and B then reaches a breakpoint, B
// is set running again and A stays in view.
bool THtDefaultScriptDebugger::Adopt(THtScriptParser* Sender) {
    if (!FInEvaluation && (!fScript || fScript == Sender || !fScript->Paused())) {
        fScript = Sender;
        return true;
    }
    if (Sender->Paused()) Sender->fDebuggerMode = sdmNone;  // runs on without stopping
    return false;
}

void THtDefaultScriptDebugger::OnCreate(THtScriptParser* Sender) { (void)Sender; }

void THtDefaultScriptDebugger::OnDestroy(THtScriptParser* Sender) {
    if (Sender != fScript) return;
    // Forgotten before the window is told, so a call the window makes in response finds no script
    // instead of a dying one.
    fScript = nullptr;
    if (FWindow) FWindow->ScriptDestroyed(Sender->ScriptID);
}

void THtDefaultScriptDebugger::OnRun(THtScriptParser* Sender) {
    if (!Adopt(Sender) || !FWindow || !FWindow->BreakOnStart()) return;
    const std::vector<THtScriptUnit*> units = UnitsOf(Sender);
    // The window gets the number of units, then their texts, and only then is asked to show the
    // main one. The final call arms the stop at the first expression.
    FWindow->SetUnitCount(int32_t(units.size()));
    for (size_t i = 0; i < units.size(); ++i) FWindow->SetUnit(int32_t(i), units[i]->ScriptUnitName(), units[i]->UnitText);
    if (Sender->MainUnit) FWindow->ShowUnit(Sender->MainUnit->ScriptUnitName());
    Sender->RuntoFirstLine();
}

void THtDefaultScriptDebugger::OnRunFunction(THtScriptParser* Sender, TScriptFunc* ScriptFunc,
                                             std::span<const Variant> Params) {
    (void)ScriptFunc, (void)Params;
    // A condition or expression the engine evaluates for itself starts no session.
    if (!FInEvaluation && Sender->DebuggerMode() != sdmDisabled) OnRun(Sender);
}

void THtDefaultScriptDebugger::OnStop(THtScriptParser* Sender) {
    // With no current script, the window's step commands and queries do nothing until another
    // script is adopted.
    if (Sender == fScript) fScript = nullptr;
}

void THtDefaultScriptDebugger::OnPause(THtScriptParser* Sender) {
    if (!Adopt(Sender)) return;
    if (!FWindow) {
        // CheckPause tests the mode after pausing, so resetting it here keeps the script out of a
        // wait that nothing would end.
        Sender->fDebuggerMode = sdmNone;  // no window could resume it
        return;
    }
    if (THtScriptUnit* u = Sender->CurrentUnit()) {
        FWindow->ShowUnit(u->ScriptUnitName());
        FWindow->ShowLine(Sender->CurrentLine());
        FWindow->UpdateState();
    }
}

void THtDefaultScriptDebugger::OnResume(THtScriptParser* Sender) {
    (void)Sender;
    // Objects may be freed as soon as the script runs on, so their addresses must not be accepted
    // afterwards.
    RenderedObjects().clear();
    if (!FInEvaluation && FWindow) FWindow->UpdateState();
}

void THtDefaultScriptDebugger::OnException(THtScriptParser* Sender, const Exception& E) {
    if (!Adopt(Sender)) return;
    // Holds the address of the caller's exception, not a copy, so it is usable only as long as
    // that exception lives.
    CurrentException = &E;
    if (!FWindow) return;
    if (THtScriptUnit* u = Sender->CurrentUnit()) FWindow->ShowUnit(u->ScriptUnitName());
    FWindow->ShowLine(Sender->CurrentLine());
    FWindow->ShowException(UString(Utf8ToUtf16(E.ClassName())), E.Message());
    FWindow->UpdateState();
}

void THtDefaultScriptDebugger::ProcessMessages(THtScriptParser* Sender) {
    (void)Sender;
    if (FWindow) FWindow->ProcessMessages();
}

void THtDefaultScriptDebugger::OnConsoleLog(THtScriptParser* Sender, THtConsoleMessageType MessageType,
                                            const UString& s) {
    // Messages are shown from any script, adopted or not; without a sender the script ID is empty.
    if (FWindow) FWindow->ConsoleLog(Sender ? Sender->ScriptID : UString(), MessageType, s);
}

bool THtDefaultScriptDebugger::Paused() { return fScript && fScript->Paused(); }

std::vector<uint8_t> THtDefaultScriptDebugger::GetLinesAttributes(const UString& ScriptUnitName) {
    if (!fScript) return {};
    const THtScriptUnit* u = fScript->UnitbyName(ScriptUnitName);
    if (!u) return {};
    std::vector<uint8_t> r = u->GetLinesAttributes();
    const int32_t line = fScript->CurrentLine();
    // The bit marks the pause position, so a running script has none. A paused code line with a
    // breakpoint reads 1 + 2 + 4 = 7.
    if (fScript->Paused() && fScript->CurrentUnit() && fScript->CurrentUnit()->ScriptUnitName() == ScriptUnitName &&
        line >= 0 && size_t(line) < r.size())
        r[size_t(line)] |= 4;
    return r;
}

void THtDefaultScriptDebugger::ToggleBreakpoint(const UString& ScriptUnitName, int32_t Line) {
    if (fScript) fScript->ToggleBreakpoint(ScriptUnitName, Line);
}

void THtDefaultScriptDebugger::SetBreakpoint(const UString& ScriptUnitName, int32_t Line, int32_t PassCount,
                                             const UString& Condition, const UString& ScriptID) {
    (void)ScriptID;
    if (fScript) fScript->AddBreakPoint(ScriptUnitName, Line, PassCount, Condition);
}

THtXMLNode* THtDefaultScriptDebugger::GetBreakpoints() {
    // Held by a smart pointer while it is filled, so an exception does not leak it. The caller
    // receives ownership; without a script the node has no children.
    std::unique_ptr<THtXMLNode> root(THtXMLNode::CreateFromName(u"breakpoints", UString(), nullptr));
    if (fScript)
        for (const THtScriptUnit* u : UnitsOf(fScript))
            for (const auto& [line, b] : u->fBreakpoints) root->AddObject(b.get(), u"Object", true, false, true);
    return root.release();
}

UString THtDefaultScriptDebugger::GetDebugVariable(const UString& VarName) {
    TExVariable* v = fScript ? fScript->GetDebugVariable(VarName) : nullptr;
    if (!v) return UString();
    // A visualizer takes precedence and gets level 0, the object's own class. Otherwise the value
    // is printed as encoded text, and an empty or null one gives an empty string.
    if (THtScriptDebuggerVisualizer* vis = GetVariableVisualizer(v)) return kStyleBlock + vis->GetVariableValue(v, 0);
    const Variant value = v->GetValue();
    if (value.IsEmpty() || value.IsNull()) return UString();
    return kStyleBlock + u"<b>" + HtmlEncode(v->Name) + u"</b>: " + HtmlEncode(value.AsString());
}

UString THtDefaultScriptDebugger::GetDebugObject(int64_t ObjectAddr, int32_t Level) {
    // Only an address rendered during this pause: the text comes from the window.
    auto it = std::find_if(RenderedObjects().begin(), RenderedObjects().end(), [&](const TObject* o) {
        return int64_t(reinterpret_cast<uintptr_t>(o)) == ObjectAddr;
    });
    if (!fScript || !fScript->Paused() || it == RenderedObjects().end()) return UString();
    TExVariable temp;
    // The object is wrapped in a variable because visualizers take one. The temporary mark stops
    // them from calling DoGetValue on it, so they show the value set here.
    temp.fIsTemp = true;
    // The pointer is read out before rendering starts, since ObjectLink inserts into the same set
    // and a rehash would invalidate the iterator.
    temp.FValue = Object2Variant(const_cast<TObject*>(*it));
    THtScriptDebuggerVisualizer* vis = GetVariableVisualizer(&temp);
    return vis ? vis->GetVariableValue(&temp, Level) : UString();
}

void THtDefaultScriptDebugger::ContinueExecution() {
    // Like the other step commands here, it acts only on a paused script, so a late click in the
    // window cannot change the mode of a running one.
    if (Paused()) fScript->Continue();
}
void THtDefaultScriptDebugger::RuntoCursor(const UString& ScriptUnitName, int32_t Line) {
    if (Paused()) fScript->RuntoCursor(ScriptUnitName, Line);
}
void THtDefaultScriptDebugger::RunUntilReturn() {
    if (Paused()) fScript->RunUntilReturn();
}
void THtDefaultScriptDebugger::StepOver() {
    if (Paused()) fScript->StepOver();
}
void THtDefaultScriptDebugger::TraceInto() {
    if (Paused()) fScript->TraceInto();
}

UString THtDefaultScriptDebugger::Evaluate(const UString& AExpresstion) {
    if (!fScript) return UString();
    // While this is set, Adopt turns scripts away, OnRunFunction starts no session and OnResume
    // leaves the window alone. The guard clears it when the evaluation throws as well; the
    // exception itself goes on to the caller.
    FInEvaluation = true;
    Finally reset([&] { FInEvaluation = false; });
    return fScript->Evaluate(AExpresstion).AsString();
}

void THtDefaultScriptDebugger::GetStack(TStrings* L) {
    if (!fScript) return;
    const auto& stack = fScript->DebugStack;
    // Innermost call first: for a stack of two, index 1 and then 0. Both stacks share the index,
    // and a frame without a recorded line shows 0, giving text such as "main.calc [12]".
    for (size_t i = stack.size(); i-- > 0;) {
        const TScriptFunc* f = stack[i];
        const int32_t line = i < fScript->DebugLineStack.size() ? fScript->DebugLineStack[i] : 0;
        L->Add((f->ScriptUnit ? f->ScriptUnit->ScriptUnitName() : UString()) + u"." + f->Name() + u" [" +
               IntToStr(line) + u"]");
    }
}

// --- Visualizers

UString THtScriptDebuggerVisualizer::GetVariableValue(TExVariable* EV, int32_t Level) {
    (void)Level;
    // Refreshes FValue from its source first; a temporary variable already holds what is to be
    // shown.
    if (!EV->IsTemp()) EV->DoGetValue();
    return u"<b>" + HtmlEncode(EV->Name) + u"</b>: " + HtmlEncode(ValueText(EV->FValue, 200));
}

UString THtScriptDebuggerVisualizer::GetFieldValue(const TFieldInfo& F, TObject* Value) {
    return u"<b>" + HtmlEncode(F.Name) + u"</b>: " + HtmlEncode(ValueText(F.GetValue(Value), 200));
}

UString THtScriptDebuggerStringListVisualizer::GetVariableValue(TExVariable* EV, int32_t Level) {
    (void)Level;
    if (!EV->IsTemp()) EV->DoGetValue();
    return StringLines(StringsOf(EV->FValue));
}

UString THtScriptDebuggerStringListVisualizer::GetFieldValue(const TFieldInfo& F, TObject* Value) {
    return StringLines(StringsOf(F.GetValue(Value)));
}

UString THtScriptDebuggerColorVisualizer::GetFieldValue(const TFieldInfo& F, TObject* Value) {
    int32_t c = F.GetValue(Value).AsInteger();
    // A negative value stands for a system colour whose index is in the low byte: -16777201 is
    // 0xFF00000F and asks for index 15.
    if (c < 0) c = int32_t(GetSysColor(c & 0xFF));
    const uint32_t bgr = uint32_t(c);
    // Red sits in the low byte of the value but in the third byte of the result, so red and blue
    // change places and full opacity is added: 0x00FF8000 becomes 0xFF0080FF.
    const uint32_t argb = 0xFF000000u | ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
    const UString hex = htmlColortoHex(argb);
    return u"<span style=\"display: inline-block; vertical-align: top; border: solid gray 1px; width: 10px; height: "
           u"11px; background: " + hex + u"\"></span> $" + hex;
}

UString THtScriptDebuggerBooleanVisualizer::GetFieldValue(const TFieldInfo& F, TObject* Value) {
    const bool on = F.GetValue(Value).AsBoolean();
    return UString(u"<input type=\"checkbox\" readonly ") + (on ? u" checked " : u"") + u">" + u"</input>";
}

UString THtScriptDebuggerObjectVisualizer::GetVariableValue(TExVariable* EV, int32_t Level) {
    if (!EV->IsTemp()) EV->DoGetValue();
    TObject* o = ObjectOf(EV->FValue);
    if (!o) return u"nil";
    // True for classes whose type information is known and lists fields of their own. It filters
    // both the class shown and the ancestor offered as a link.
    const auto declaresFields = [](const TClass* c) {
        const TClassTypeInfo* info = GetClassInfo(c);
        return info && !info->DeclaredFields().empty();
    };
    const TClass* cls = o->ClassType();
    // Level counts steps up from the object's own class, so 0 begins at that class and 1 at its
    // parent. Running past the root leaves nil, which gives an empty string below.
    for (int32_t i = 0; i < Level && cls; ++i) cls = cls->ClassParent();
    while (cls && !declaresFields(cls)) cls = cls->ClassParent();
    if (!cls) return UString();
    UString r = u"<table>";
    int32_t level = 1;
    // Inherited fields are not listed; the nearest ancestor that declares fields gets one row with
    // a link, and the search stops there.
    for (const TClass* a = cls->ClassParent(); a; a = a->ClassParent(), ++level)
        if (declaresFields(a)) {
            r += u"<tr><td class=\"name\"><a href=\"" + ObjectLink(o) + u"\" level=\"" + IntToStr(Level + level) +
                 u"\"><i class=\"fa fa-plus-square-o\"></i>&nbsp;<b>" + HtmlEncode(a->ClassName()) +
                 u"</b></td><td></td></tr>";
            break;
        }
    // The information cannot be nil at this point, because declaresFields accepted this class.
    for (const TFieldInfo& f : GetClassInfo(cls)->DeclaredFields()) {
        if (!f.Type) continue;
        const UString name = HtmlEncode(f.Name);
        r += u"<tr><td class=\"name\">";
        if (f.Type->Kind == tkDynArray || f.Type->Kind == tkArray) {
            r += name + u"</td><td>(array)</td>";
        } else if (f.Type->Kind == tkClass) {
            TObject* fo = ObjectOf(f.GetValue(o));
            // A nested object is shown as a link with its class name and is not opened here. That
            // keeps the table finite even when two objects refer to each other.
            if (!fo)
                r += name + u"</td><td>nil</td>";
            else
                r += u"<a href=\"" + ObjectLink(fo) + u"\"><i class=\"fa fa-plus-square-o\"></i></a>&nbsp;" + name +
                     u"</td><td>(" + HtmlEncode(fo->ClassName()) + u")</td>";
        } else {
            r += name + u"</td>";
            // Asked before the tests on kinds, so a type with its own visualizer is rendered by it
            // even if its kind would be hidden otherwise. The match is on the field's exact type
            // name.
            if (THtScriptDebuggerVisualizer* v = THtScriptDebugger::GetTypeVisualizer(f.Type->Name)) {
                r += u"<td>" + v->GetFieldValue(f, o) + u"</td>";
            } else if (f.Type->Kind == tkEnumeration) {
                r += u"<td>" + HtmlEncode(GetEnumName(f.Type, f.GetValue(o).AsInteger())) + u"</td>";
            } else if (!HiddenKind(f.Type->Kind)) {
                UString text;
                // Reading a field may run a getter that throws; its message then takes the place
                // of the value and the remaining rows still appear.
                try {
                    text = ValueText(f.GetValue(o), 100);
                } catch (const Exception& e) {
                    text = e.Message();
                }
                r += u"<td>" + HtmlEncode(text) + u"</td>";
            }
        }
        r += u"<tr>";
    }
    return r + u"</table>";
}

}  // namespace qmt
