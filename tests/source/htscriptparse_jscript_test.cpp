// Programs written out as JavaScript.
#include <gtest/gtest.h>
#include "htscriptparse.h"
#include "support/ustring_printer.h"

using namespace qmt;
using namespace qmt::rtl;

namespace {

// Translates without running: the program is only parsed and written out, so names such as form or
// TStringList need no value.
UString JS(const UString& Program) {
    THtScriptParser p(Program);
    return p.AsJScript();
}

// Script errors get a prefix that other exceptions lack. The expectations below have none, so they
// also check that an untranslatable form is not reported as a script error.
UString JSError(const UString& Program) {
    try {
        JS(Program);
    } catch (const EHtScriptException& e) {
        return u"script error: " + e.Message();
    } catch (const Exception& e) {
        return e.Message();
    }
    return u"(no error)";
}

struct TJSCase {
    const char16_t* Program;
    const char16_t* Text;
};

TEST(ScriptJavaScript, StatementsAndExpressions) {
    // The text is compared character for character, down to the doubled space before a leading
    // minus. Integer division becomes "(7 / 2|0)", where |0 cuts 3.5 to 3, and true is written as
    // -1. A name reserved in JavaScript gets an x in front, so new becomes xnew. Member names
    // start in lower case. In a function, exit becomes "return result", and the same return is
    // added at the end.
    const TJSCase cases[] = {
        {u"begin x := a + b * 2; end", u"x = a + b * 2;\r\n"},
        {u"begin x := (a + b) * 2; end", u"x = (a + b) * 2;\r\n"},
        // An operand grouped on the right keeps its brackets.
        {u"begin x := a - (b - c); end", u"x = a - (b - c);\r\n"},
        {u"begin x := 7 div 2; end", u"x = (7 / 2|0);\r\n"},
        {u"begin y := not (a and b); end", u"y = !(a && b);\r\n"},
        {u"begin z := -(a + 1); end", u"z =  -(a + 1);\r\n"},
        {u"begin s := 'it''s'; end", u"s = 'it\\'s';\r\n"},
        {u"begin s := 'a\\b\"'; end", u"s = 'a\\\\b\\\"';\r\n"},
        {u"begin x := 1.5; b := true; end", u"x = 1.5;\r\nb = -1;\r\n"},
        {u"begin new := 1; end", u"xnew = 1;\r\n"},
        {u"begin form.Caption := 'x'; end", u"form.caption = 'x';\r\n"},
        {u"begin l := TStringList.Create; l.Add('a'); end", u"l = TStringList.create();\r\nl.add('a');\r\n"},
        {u"begin x := [1, 2]; end", u"x = [1, 2];\r\n"},
        {u"begin x := if a > 1 then 2 else 3; end", u"x = ( a > 1 ? 2 : 3);\r\n"},
        {u"begin for i := 1 to n do x := x + i; end", u"for (var i=1; i <= n;i++){\r\n  x = x + i;\r\n};\r\n"},
        {u"begin for i := 3 downto 1 do x := i; end", u"for (var i=3; i >= 1;i--){\r\n  x = i;\r\n};\r\n"},
        {u"begin repeat i := i + 1 until i > 3; end", u"do {\r\ni = i + 1;\r\n\r\n} while(!(i > 3));\r\n"},
        {u"begin while i < 3 do i := i + 1; end", u"while(i < 3){\r\ni = i + 1;\r\n};\r\n"},
        {u"begin if a then b := 1 else b := 2; end",
         u"if (a) { \r\n  b = 1;\r\n} else {\r\n  b = 2;\r\n};\r\n"},
        {u"begin try x := 1; except x := 2; end; end", u"try {\r\nx = 1;\r\n}catch(_e){ \r\n  x = 2;\r\n}\r\n"},
        {u"function f(a: integer): integer; var k: integer = 4; begin if a > 0 then exit; result := a; end;\r\n"
         u"begin end",
         u"function f(a){\r\n  var k = 4;\r\n  var result;\r\n  if (a > 0) { \r\n    return result;\r\n  };\r\n"
         u"  result = a;\r\n  return result;\r\n}\r\n\r\n"},
    };
    // The main block is one statement of the program's sequence: one more line break follows it.
    for (const TJSCase& c : cases) EXPECT_EQ(JS(c.Program), c.Text + UString(u"\r\n")) << Utf16ToUtf8(c.Program);
}

TEST(ScriptJavaScript, UntranslatableFormsStopWithTheirMessage) {
    // An inline if has a JavaScript counterpart in ?: and is translated above; an inline case
    // stops the translation instead.
    EXPECT_EQ(JSError(u"begin x := case a of 1: 2 else 3 end; end"),
              u"Inline case statement cannot be translated into JavaScript");
    // The operand here is the address of a variable, which is refused with a message of its own.
    EXPECT_EQ(JSError(u"var p: integer; begin x := @p; end"), u"Object is not supported in JS");
}

}  // namespace
