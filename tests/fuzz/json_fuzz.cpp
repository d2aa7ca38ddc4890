// The JSON reader: the token stream with its positions, the name/value
// reader, and the data tree built from the same text. Malformed JSON raises
// EHtJSONParserException, malformed numbers EConvertError.
#include <memory>
#include "fuzz_support.h"
#include "htmlpars.h"
#include "htxml.h"
#include "rtl/exceptions.h"

using namespace qmt;
using namespace qmt::rtl;
using qmt::fuzz::FuzzCheck;

namespace {

void Tokens(const UString& s) {
    THtJSONTokenizer t(s);
    int32_t last = 0;
    while (t.NextToken()) {
        FuzzCheck(t.Token.StartPos >= last, "token before the previous one");
        FuzzCheck(t.Token.EndPos > t.Token.StartPos, "token without characters");
        FuzzCheck(t.Token.EndPos <= int32_t(s.size()), "token past the end");
        last = t.Token.EndPos;
    }
    FuzzCheck(t.SP->Empty(), "stopped before the end");
}

void NameValues(const UString& s) {
    THtJSONParser p(s);
    if (!p.Tokenizer) return;
    // Reads name/value pairs wherever a name stands, skipping the other tokens.
    while (p.Tokenizer->NextNSToken()) {
        const THtJSONTokenType t = p.Tokenizer->Token.CType;
        if (t == jtIdent || t == jtString) p.NextNameValue();
    }
}

void Tree(const UString& s) {
    std::unique_ptr<THtXMLNode> n(THtXMLNode::CreatefromJSON(s));
    // What was read writes back as XML that reads again.
    THtXMLNode back(n->Code());
    (void)back;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const UString s = qmt::fuzz::FuzzText({reinterpret_cast<const char*>(Data), Size});
    for (auto step : {Tokens, NameValues, Tree}) {
        try {
            step(s);
        } catch (const EHtJSONParserException&) {
        } catch (const EConvertError&) {
        } catch (const EHtXML&) {
        }
    }
    return 0;
}
