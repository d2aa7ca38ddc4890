// The library group of the global library: the core's string, encoding and
// colour routines, node queries, and the classes of nodes, node lists, XML,
// the HTTP client and of parsers that scripts make.
#include <algorithm>
#include "htinet.h"
#include "htscriptparse.h"
#include "htutils.h"
#include "htxml.h"
#include "internal.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

using scriptparse::MagicArg;
using scriptparse::MagicSelf;
using scriptparse::RegisterMagicMethod;

// Connects the core's text, encoding, colour, node, XML and parser code to scripts. The small
// functions at the top fix the parameter and result types that HtNative is given, while the magic
// routines read their arguments by index and use Sender, the calling parser, for errors, ownership
// and limits. RegisterHtRoutines ties both kinds to script declarations and registers the classes
// with their constructors. Methods of a script-made parser pass through MadeParser, which checks
// ownership and trims the time limit before the work starts.
bool StartsWithOf(const UString& S, const UString& Start) { return AnsiStartsWith(S, Start); }
bool EndsWithOf(const UString& S, const UString& Start) { return AnsiEndsWith(S, Start); }
int32_t FindCharOf(char16_t C, const UString& S, int32_t Start) { return FindChar(C, S, Start); }
bool BlankStringOf(const UString& S) { return BlankString(S); }
UString HtmlEncodeOf(const UString& S, int32_t NewLength) { return HtmlEncode(S, NewLength); }
UString HtmlEncodeAttrOf(const UString& S, int32_t NewLength) { return HtmlEncodeAttr(S, NewLength); }
UString ColorToHexOf(uint32_t Color) { return htmlColortoHex(Color); }
UString ColorToStrOf(uint32_t Color) { return htmlColortoStr(Color); }
uint32_t CalcStrCrc32Of(const UString& S) { return CalcStrCRC32(S); }
double IStrToFloatOf(const UString& S) { return iStrtoFloat(S); }
TDateTime StrToDateFmtOf(const UString& S, const UString& Format) { return StrtoDateFmt(S, Format); }

UString MonthNameEnOf(int32_t Month) {
    static const char16_t* const kNames[] = {u"January", u"February", u"March",    u"April",
                                             u"May",     u"June",     u"July",     u"August",
                                             u"September", u"October", u"November", u"December"};
    // Months count from 1, so 3 reads index 2, "March". Numbers such as 0 or 13 give an empty
    // string, not an error.
    return Month >= 1 && Month <= 12 ? UString(kNames[Month - 1]) : UString();
}

// Day 1 is Monday and day 7 is Sunday; other numbers give an empty string.
UString DayNameEnOf(int32_t Day) {
    static const char16_t* const kNames[] = {u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat", u"Sun"};
    return Day >= 1 && Day <= 7 ? UString(kNames[Day - 1]) : UString();
}

// Wraps each byte in a Variant of its own before building the array, because VarArrayOf takes a
// span of Variants.
Variant BytesOf(std::span<const uint8_t> Bytes) {
    std::vector<Variant> items(Bytes.begin(), Bytes.end());
    return VarArrayOf(std::span<const Variant>(items));
}

// The low byte of each character.
Variant StringToBytesOf(const UString& S) {
    // One byte per UTF-16 unit, so the array is as long as the string. The euro sign, 0x20AC,
    // keeps only 0xAC, which makes this no replacement for an encoding such as UTF-8.
    std::vector<uint8_t> bytes(S.size());
    std::transform(S.begin(), S.end(), bytes.begin(), [](UChar c) { return uint8_t(c & 0xFF); });
    return BytesOf(bytes);
}

Variant Base64DecodeToBytesOf(const UString& S) { return BytesOf(Base64DecodetoBytes(S)); }

// A node made for the script belongs to its run; a node the script passed
// in stays its owner's.
QMT_MAGIC(ObjectToXmlMagic) {
    const Variant object = MagicArg(Params, StackTop, AParamCount, 0);
    const Variant node = MagicArg(Params, StackTop, AParamCount, 2);
    // Stays null if the first argument holds no object, which the test below turns into a script
    // error.
    TObject* o = object.VarType() == varObject ? object.AsObject() : nullptr;
    // The cast gives null for an object of another class. The test below then rejects it, so a
    // wrong Node argument is not mistaken for a request to make a new node.
    auto* target = node.VarType() == varObject ? dynamic_cast<THtXMLNode*>(node.AsObject()) : nullptr;
    if (!o || (!target && node.VarType() == varObject)) Sender->RunError(u"Object instance expected");
    // Left-out flags read as empty and take their defaults in the call below: ClassProp false,
    // UpperCaseName true. These must match the defaults written in the declaration in
    // RegisterHtRoutines.
    const Variant classProp = MagicArg(Params, StackTop, AParamCount, 1);
    const Variant upper = MagicArg(Params, StackTop, AParamCount, 3);
    THtXMLNode* r =
        ObjecttoXML(o, !classProp.IsEmpty() && classProp.AsBoolean(), target, upper.IsEmpty() || upper.AsBoolean());
    if (!target) Sender->CreateObject(r);
    Res = Object2Variant(r);
}

// A parser a script makes may do no more than its maker.
QMT_MAGIC(NewParser) {
    // The unique_ptr holds the parser while its limits are set, so an exception on the way frees
    // it; ownership passes on only at CreateObject.
    auto p = std::make_unique<THtScriptParser>(MagicArg(Params, StackTop, AParamCount, 0).AsString());
    // The product of two permission sets is what both contain, so a right missing from the maker
    // is missing here too. The depth works alike: with 100 for the new parser and 50 for the
    // maker, 50 is set.
    p->SetPermissions(p->Permissions() * Sender->Permissions());
    p->SetMaxCallDepth(std::min(p->MaxCallDepth(), Sender->MaxCallDepth()));
    Res = Object2Variant(Sender->CreateObject(p.release()));
}

// A script works only with the parsers it made (never itself or its maker),
// and they run no longer than the time it has left.
THtScriptParser* MadeParser(THtScriptParser* Sender) {
    auto* p = As<THtScriptParser>(MagicSelf(Sender));
    // Checked on every method call, before the parser is touched. The method name in the message
    // comes from the top entry of the maker's DebugStack.
    if (p == Sender || !Sender->OwnsObject(p))
        Sender->RunErrorFmt(u"%s is not allowed in this script",
                            {u"THtScriptParser." + Sender->DebugStack.back()->Name()});
    const int32_t left = Sender->RemainingTime();
    // A negative time left means there is no limit to pass on. With 200 left, a parser set to 0 or
    // 500 gets 200 and one set to 100 keeps it. With nothing left the limit becomes 1, since 0
    // would count as no limit.
    if (left >= 0 && (p->TimeLimit() <= 0 || p->TimeLimit() > left)) p->SetTimeLimit(std::max(left, 1));
    return p;
}

QMT_MAGIC(ParserRun) {
    (void)Params, (void)StackTop, (void)AParamCount, (void)Res;
    MadeParser(Sender)->Run();
}

QMT_MAGIC(ParserEvaluate) {
    // The time left is taken anew for each call, so an expression evaluated late in the script
    // gets a smaller limit than an early one.
    Res = MadeParser(Sender)->Evaluate(MagicArg(Params, StackTop, AParamCount, 0).AsString());
}

QMT_MAGIC(ParserGetVar) {
    Res = MadeParser(Sender)->GetVar(MagicArg(Params, StackTop, AParamCount, 0).AsString());
}

QMT_MAGIC(ParserSetVar) {
    (void)Res;
    MadeParser(Sender)->SetVar(MagicArg(Params, StackTop, AParamCount, 0).AsString(),
                               MagicArg(Params, StackTop, AParamCount, 1));
}

TObject* NewNode() { return THtNode::StaticClass().Create(); }
TObject* NewNodeList() { return new THtNodeList(false, false); }
TObject* NewInetClient() { return new THtInetClient; }
TObject* NewXmlNode(const UString& XML) { return new THtXMLNode(XML); }
TObject* NewHtmlNode() { return THtmlNode::StaticClass().Create(); }

}  // namespace

namespace scriptparse {

// Default values such as NewLength = -1 stand only in the declarations; the C++ functions take
// every parameter. The names with and without Ansi share one function, so a change to StartsWithOf
// or EndsWithOf shows under both.
void RegisterHtRoutines(THtScriptParser* Global) {
    RegisterLibraryRoutines(Global, {
        {u"AnsiStartsWith(s, start: string): boolean", HtNative(StartsWithOf)},
        {u"StartsWith(s, start: string): boolean", HtNative(StartsWithOf)},
        {u"AnsiEndsWith(s, start: string): boolean", HtNative(EndsWithOf)},
        {u"EndsWith(s, start: string): boolean", HtNative(EndsWithOf)},
        {u"FindChar(c: char; s: string; Start: integer = 1): integer", HtNative(FindCharOf)},
        {u"BlankString(s: string): boolean", HtNative(BlankStringOf)},
        {u"HTMLEncode(s: string; NewLength : integer = -1): string", HtNative(HtmlEncodeOf)},
        {u"HTMLEncodeAttr(s: string; NewLength : integer = -1): string", HtNative(HtmlEncodeAttrOf)},
        {u"HTMLColortoHex(Color: cardinal): string", HtNative(ColorToHexOf)},
        {u"HTMLColortoStr(Color: cardinal): string", HtNative(ColorToStrOf)},
        {u"CalcStrCrc32(s: string): cardinal", HtNative(CalcStrCrc32Of)},
        {u"iStrToFloat(s: string): double", HtNative(IStrToFloatOf)},
        {u"StrToDateFmt(s: string; format : string ='dd.mm.yyyy hh:nn:ss'): TDateTime", HtNative(StrToDateFmtOf)},
        {u"MonthNameEn(Month: integer): string;", HtNative(MonthNameEnOf)},
        {u"DayNameEn(Month: integer): string;", HtNative(DayNameEnOf)},
        {u"StringtoBytes(const s: string): TBytes", HtNative(StringToBytesOf)},
        {u"Base64DecodetoBytes(const s: string): TBytes", HtNative(Base64DecodeToBytesOf)},
    });
    // Only O is required, as MinParamCount says; ObjectToXmlMagic handles the other three when
    // they are left out.
    Global->RegisterMagicFunc(u"ObjecttoXML", ObjectToXmlMagic, -1,
                              u"ObjecttoXML(O: TObject; ClassProp: boolean = false; Node: THtXMLNode = nil; "
                              u"UpperCaseName: boolean = true): THtXMLNode")
        ->MinParamCount = 1;

    const THtNativeRoutine newNode = HtNative(NewNode), newNodeList = HtNative(NewNodeList),
                           newInetClient = HtNative(NewInetClient), newXmlNode = HtNative(NewXmlNode),
                           newHtmlNode = HtNative(NewHtmlNode);
    TScriptClass* node = Global->RegisterClass(u"Create()", &newNode, &THtNode::StaticClass());
    // The enumerator class is set apart from the constructor, and differs between a node and a
    // node list.
    node->EnumeratorClass = NodesEnumeratorClass();
    node->ScriptSafe = true;
    TScriptClass* nodeList = Global->RegisterClass(u"Create()", &newNodeList, &THtNodeList::StaticClass());
    nodeList->EnumeratorClass = NodeListEnumeratorClass();
    nodeList->ScriptSafe = true;
    // Registered without the ScriptSafe mark that the node, list and XML classes around it get.
    Global->RegisterClass(u"Create()", &newInetClient, &THtInetClient::StaticClass());
    Global->RegisterClass(u"Create(XML: string)", &newXmlNode, &THtXMLNode::StaticClass())->ScriptSafe = true;
    Global->RegisterClass(u"Create()", &newHtmlNode, &THtmlNode::StaticClass())->ScriptSafe = true;
    // No native constructor is given here, because such a function receives only the script's
    // arguments. Making a parser also needs the calling parser for its permissions and call depth,
    // so Create is added as a magic method instead.
    TScriptClass* parser = Global->RegisterClass(UString(), nullptr, &THtScriptParser::StaticClass());
    TScriptFunc* create = RegisterMagicMethod(parser, u"Create", NewParser, 1, u"Create(Script: string)");
    // A magic method is not a constructor by itself; these two fields make Create one and declare
    // its result an object.
    create->IsConstructor = true;
    create->ResultType = varObject;
    RegisterMagicMethod(parser, u"Run", ParserRun, 0, u"Run()");
    RegisterMagicMethod(parser, u"Evaluate", ParserEvaluate, 1, u"Evaluate(Expression: string): variant");
    RegisterMagicMethod(parser, u"GetVar", ParserGetVar, 1, u"GetVar(VarName: string): variant");
    // The counts given for these methods must match their declarations and the indexes the
    // routines read, here 0 and 1.
    RegisterMagicMethod(parser, u"SetVar", ParserSetVar, 2, u"SetVar(VarName: string; Value: variant)");
}

}  // namespace scriptparse

}  // namespace qmt
