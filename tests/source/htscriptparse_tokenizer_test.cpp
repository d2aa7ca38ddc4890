// The script tokenizer: token kinds, names and values, spans, errors.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "htscriptparse.h"
#include "support/ustring_printer.h"

using namespace qmt;
using rtl::UString;

namespace {

// One expected token of a case row. The trailing fields default to zero, so a row writes only what
// its kind carries: a float row such as {ttNum, u"", 0, 1500} has to fill Int with 0 to reach Num.
struct TTok {
    TScriptTokenType Type;
    UString Name;
    int64_t Int = 0;
    double Num = 0;
};

// The tokens of a text without spaces and comments.
std::vector<TScriptToken> Tokens(const UString& s) {
    // NextNonSpace leaves its result in t.Token, which the next call overwrites, so each token is
    // copied into the list at once.
    TScriptTokenizer t(s);
    std::vector<TScriptToken> r;
    while (t.NextNonSpace()) r.push_back(t.Token);
    return r;
}

// Runs the tokenizer to the end of the text and returns the message of the first script error,
// dropping the tokens on the way. Without an error it returns a marker text, which matches no
// expected message. Sender is written only when an error was caught.
UString ErrorOf(const UString& s, THtScriptParser** Sender = nullptr) {
    TScriptTokenizer t(s);
    try {
        while (t.NextToken()) {
        }
    } catch (const EHtScriptException& e) {
        if (Sender) *Sender = e.Sender;
        return e.Message();
    }
    return u"(no error)";
}

// Each row checks a whole token list. A minus depends on what stands before it: in "b+-1" and
// "(-1)" it follows an operator or a bracket and joins the number as -1, while in "a - 1" it
// follows a variable and stays an operation before 1. Likewise "foo(" is a function, but "foo ("
// with a space is a variable.
TEST(ScriptTokenizer, TokenKindsNamesAndValues) {
    struct Case {
        const char16_t* Text;
        std::vector<TTok> Expected;
    };
    const Case cases[] = {
        {u"a:=b+-1", {{ttVar, u"a"}, {ttAssign, u""}, {ttVar, u"b"}, {ttOperation, u"+"}, {ttInt, u"", -1}}},
        {u"a - 1", {{ttVar, u"a"}, {ttOperation, u"-"}, {ttInt, u"", 1}}},
        {u"(-1)", {{ttBracket, u"("}, {ttInt, u"", -1}, {ttCloseBr, u")"}}},
        {u"x+=2", {{ttVar, u"x"}, {ttAssign, u"+"}, {ttInt, u"", 2}}},
        {u"x-=2 y*=3", {{ttVar, u"x"}, {ttAssign, u"-"}, {ttInt, u"", 2}, {ttVar, u"y"}, {ttAssign, u"*"}, {ttInt, u"", 3}}},
        {u"/=", {{ttOperation, u"/"}, {ttBool, u"="}}},
        {u"<= <> == => >= >> <<", {{ttBool, u"<="}, {ttBool, u"<>"}, {ttBool, u"=="}, {ttBool, u"=>"},
                                   {ttBool, u">="}, {ttBool, u">>"}, {ttBool, u"<"}, {ttBool, u"<"}}},
        {u"obj.Begin", {{ttVar, u"obj"}, {ttMethod, u""}, {ttVar, u"begin"}}},
        {u"&begin", {{ttVar, u"begin"}}},
        {u"foo(", {{ttFunc, u"foo"}, {ttBracket, u"("}}},
        {u"foo (", {{ttVar, u"foo"}, {ttBracket, u"("}}},
        {u"$FF $ff $", {{ttInt, u"", 255}, {ttInt, u"", 255}, {ttInt, u"", 0}}},
        {u"$('.x')", {{ttFunc, u"jquery"}, {ttBracket, u"("}, {ttStr, u".x"}, {ttCloseBr, u")"}}},
        {u"%101", {{ttInt, u"", 5}}},
        // hexadecimal and binary numbers wrap at 64 bits
        {u"$1FFFFFFFFFFFFFFFF %10000000000000000000000000000000000000000000000000000000000000011",
         {{ttInt, u"", -1}, {ttInt, u"", 3}}},
        {u"#65#66'c'", {{ttStr, u"AB"}, {ttStr, u"c"}}},
        {u"#$263A", {{ttStr, u"\u263A"}}},
        {u"'it''s'", {{ttStr, u"it's"}}},
        {u"1..10", {{ttInt, u"", 1}, {ttRange, u""}, {ttInt, u"", 10}}},
        {u"1.5e3", {{ttNum, u"", 0, 1500}}},
        {u".5", {{ttNum, u"", 0, 0.5}}},
        {u"(-.5)", {{ttBracket, u"("}, {ttNum, u"", 0, -0.5}, {ttCloseBr, u")"}}},
        {u"x[1]^ @y", {{ttVar, u"x"}, {ttSquare, u"["}, {ttInt, u"", 1}, {ttCloseSquare, u"]"}, {ttRef, u"^"},
                       {ttAddress, u""}, {ttVar, u"y"}}},
        {u"True and NOT x Div 2", {{ttBoolValue, u"true"}, {ttBoolOp, u"and"}, {ttBoolOp, u"not"}, {ttVar, u"x"},
                                   {ttOperation, u"div"}, {ttInt, u"", 2}}},
        {u"a: Integer; b, c", {{ttVar, u"a"}, {ttTypePref, u""}, {ttVarType, u"integer"}, {ttDelimiter, u""},
                               {ttVar, u"b"}, {ttParamdiv, u""}, {ttVar, u"c"}}},
        {u"1 & 2", {{ttInt, u"", 1}, {ttOperation, u"&"}, {ttInt, u"", 2}}},
        {u"\u00E9t\u00E9 := \u00C9A", {{ttVar, u"\u00E9t\u00E9"}, {ttAssign, u""}, {ttVar, u"\u00C9a"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(c.Text));
        std::vector<TScriptToken> got = Tokens(c.Text);
        // The sizes must match before the loop, because it indexes both lists with the same i.
        ASSERT_EQ(got.size(), c.Expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].TokenType, c.Expected[i].Type);
            // Compared for every kind, so a number token must have an empty name and an identifier
            // its lower-case form.
            EXPECT_EQ(got[i].Name, c.Expected[i].Name);
            if (got[i].TokenType == ttInt) {
                EXPECT_EQ(got[i].AsInt64, c.Expected[i].Int);
            } else if (got[i].TokenType == ttNum) {
                // The cast gives both sides the type double, and the macro allows a difference of
                // a few units in the last place.
                EXPECT_DOUBLE_EQ(double(got[i].AsNumber), c.Expected[i].Num);
            }
        }
    }
}

TEST(ScriptTokenizer, ReservedWordsKeepTheirCaseAndLoseItAfterADot) {
    // The five tokens are Begin, obj, the dot, end and End. The end at index 3 follows the dot and
    // is a plain variable; the End at index 4 is reserved again.
    std::vector<TScriptToken> t = Tokens(u"Begin obj.end End");
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(t[0].TokenType, ttReserved);
    EXPECT_EQ(t[0].ReservedType, rtBegin);
    EXPECT_EQ(t[0].Name, u"begin");
    EXPECT_EQ(t[0].OriginalName, u"Begin");
    EXPECT_EQ(t[2].TokenType, ttMethod);
    EXPECT_EQ(t[3].TokenType, ttVar);
    EXPECT_EQ(t[3].ReservedType, rtNone);
    EXPECT_EQ(t[4].ReservedType, rtEnd);
    // type after a dot stays a member name
    std::vector<TScriptToken> u = Tokens(u"x.type");
    EXPECT_EQ(u[2].TokenType, ttVar);
    EXPECT_EQ(u[2].ReservedType, rtNone);
}

TEST(ScriptTokenizer, EveryReservedWordIsFoundThroughTheIndex) {
    // Walks the tokenizer's own table, so a row added there is tested without a change here.
    for (const TReservedRec& r : ReservedWords) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(UString(r.Name)));
        // The space ends the word before the text does. Tokens drops it again, so exactly one
        // token remains.
        std::vector<TScriptToken> t = Tokens(UString(r.Name) + u" ");
        ASSERT_EQ(t.size(), 1u);
        EXPECT_EQ(t[0].TokenType, r.TT);
        EXPECT_EQ(t[0].ReservedType, r.RT);
    }
    // These words look like Pascal keywords, but scripts may use them as variable names.
    for (const char16_t* plain : {u"finalization", u"with", u"goto", u"out", u"single", u"variant"})
        EXPECT_EQ(Tokens(plain)[0].TokenType, ttVar) << rtl::Utf16ToUtf8(plain);
}

TEST(ScriptTokenizer, ErrorsNameTheSymbolAndTheLine) {
    struct Case {
        const char16_t* Text;
        const char16_t* Message;
    };
    const Case cases[] = {
        {u"#70000", u"Char index (70000) out of range (#0..#65535) at line 0"},
        {u"#$10041", u"Char index (65601) out of range (#0..#65535) at line 0"},
        // a code too long for any integer saturates instead of wrapping to 'A'
        {u"#18446744073709551681", u"Char index (2147483647) out of range (#0..#65535) at line 0"},
        {u"#$10000000000000041", u"Char index (2147483647) out of range (#0..#65535) at line 0"},
        {u"a !", u"Unexpected symbol ! at line 0"},
        {u"\"x\"", u"Unexpected symbol \" at line 0"},
        {u"?", u"Unexpected symbol ? at line 0"},
        {u"`", u"Unexpected symbol ` at line 0"},
        {u"\n\n x ?", u"Unexpected symbol ? at line 2"},
        {u"'abc", u"Unterminated string at line 0"},
        {u"x\n'ab\ncd\n", u"Unterminated string at line 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(c.Text));
        // Starts as a non-null dummy that is never dereferenced. The null found afterwards
        // therefore must have come from the exception, since no parser stands behind this
        // tokenizer.
        THtScriptParser* sender = reinterpret_cast<THtScriptParser*>(1);
        EXPECT_EQ(ErrorOf(c.Text, &sender), c.Message);
        EXPECT_EQ(sender, nullptr);
    }
}

TEST(ScriptTokenizer, SpansJoinToTheTextWithoutTheByteOrderMark) {
    const UString body =
        u"{ a\n comment } (* another\r\n*) (*) x := 'it''s' + #65#$42 - $FF * %101 / 1.5e3; // note\r\n"
        u"if a[1] <> b.c(2, 3) then @f^ else x..y; y += .5 & z \u00E9 >= <= == foo (1) end\n";
    const UString text = u"\uFEFF" + body;
    TScriptTokenizer t(text);
    UString joined;
    // Positions count from 1 and the byte order mark takes position 1, so the first token starts
    // at 2.
    int32_t expectStart = 2;
    int lines = 0;
    while (t.NextToken()) {
        EXPECT_EQ(t.Token.StartPos, expectStart);
        // Stops the test on a reversed span, whose negative length would turn into a huge size_t
        // in the substr below.
        ASSERT_GE(t.Token.EndPos, t.Token.StartPos);
        // StartPos counts from 1 and EndPos is inclusive, hence the -1 for the offset and the +1
        // for the length.
        joined += text.substr(size_t(t.Token.StartPos - 1), size_t(t.Token.EndPos - t.Token.StartPos + 1));
        // The next token must start right behind this one, which rules out both gaps and overlaps.
        expectStart = t.Token.EndPos + 1;
        if (t.Token.TokenType == ttComment && t.Token.Name == u"// note") ++lines;
    }
    EXPECT_EQ(joined, body);
    // Finding "// note" as a token of its own also shows that the earlier "(*)" does not swallow
    // the rest of the text as a comment.
    EXPECT_EQ(lines, 1);
    // Four line breaks: one in each of the two block comments, one after the note and one at the
    // end. A CR LF pair counts once.
    EXPECT_EQ(t.Line, 4);
    EXPECT_TRUE(t.Empty);
    EXPECT_FALSE(t.NextToken());
}

TEST(ScriptTokenizer, AByteOrderMarkAloneGivesNoTokenAndPositionsCountIt) {
    TScriptTokenizer alone(u"\uFEFF");
    EXPECT_FALSE(alone.NextToken());
    TScriptTokenizer x(u"\uFEFFx");
    ASSERT_TRUE(x.NextToken());
    EXPECT_EQ(x.Token.StartPos, 2);
    EXPECT_EQ(x.Token.EndPos, 2);
}

TEST(ScriptTokenizer, CommentsAndSpacesCountLinesAndLastTokenSkipsSpaces) {
    TScriptTokenizer t(u"{c}\r\n// n\r\nx");
    ASSERT_TRUE(t.NextToken());
    EXPECT_EQ(t.Token.TokenType, ttComment);
    ASSERT_TRUE(t.NextToken());
    EXPECT_EQ(t.Token.TokenType, ttSpace);
    ASSERT_TRUE(t.NextToken());
    EXPECT_EQ(t.Token.Name, u"// n");  // without the line break
    EXPECT_EQ(t.Token.Line, 1);
    ASSERT_TRUE(t.NextToken());
    EXPECT_EQ(t.Token.Name, u"\r\n");
    ASSERT_TRUE(t.NextToken());
    EXPECT_EQ(t.Token.Name, u"x");
    EXPECT_EQ(t.Token.Line, 2);
    // the previous token that was no space is the comment
    EXPECT_EQ(t.LastToken.TokenType, ttComment);
    EXPECT_EQ(t.LastToken.Name, u"// n");
}

// Unlike a string left open, a comment left open is no error: it becomes one token holding all the
// remaining text.
TEST(ScriptTokenizer, AnOpenCommentRunsToTheEnd) {
    for (const char16_t* s : {u"{ open", u"(* open", u"// open"}) {
        std::vector<TScriptToken> t;
        TScriptTokenizer tk(s);
        while (tk.NextToken()) t.push_back(tk.Token);
        ASSERT_EQ(t.size(), 1u);
        EXPECT_EQ(t[0].TokenType, ttComment);
        EXPECT_EQ(t[0].Name, s);
    }
}

}  // namespace
