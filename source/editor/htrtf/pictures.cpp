// Pictures and shapes: their data is collected, offered to the host's
// handler, then embedded as Base64 or saved as a file beside the program.
#include "htrtf.h"
#include "htrtf/internal.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

// Twips as CSS pixels; a negative size or one beyond any screen is unknown (0).
int32_t TwipsToPixels(int64_t Twips) {
    const int64_t px = Twips / 15;
    return px < 0 || px > 32767 ? 0 : static_cast<int32_t>(px);
}

// Hexadecimal picture data; a character that is not a hexadecimal digit ends
// the conversion of the run, and the bytes not converted stay 0.
void AppendHexBytes(std::vector<uint8_t>& Bytes, const UString& Run) {
    UString digits;
    digits.reserve(Run.size());
    for (UChar c : Run)
        if (c > u' ') digits.push_back(c);
    const size_t start = Bytes.size();
    Bytes.resize(start + digits.size() / 2, 0);
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        const int hi = HexDigitValue(digits[i]), lo = HexDigitValue(digits[i + 1]);
        if (hi < 0 || lo < 0) break;
        Bytes[start + i / 2] = static_cast<uint8_t>(hi * 16 + lo);
    }
}

// A saved picture's extension: a dot and letters or digits, else ".bmp".
UString SafeExtension(const UString& Ext) {
    bool ok = Ext.size() >= 2 && Ext.size() <= 16 && Ext[0] == u'.';
    for (size_t i = 1; ok && i < Ext.size(); ++i) ok = IsAsciiLetter(Ext[i]) || IsAsciiDigit(Ext[i]);
    return ok ? Ext : UString(u".bmp");
}

}  // namespace

// From a group whose first word is "shp", "shppict" or "pict"; the group's
// state was saved by the caller and is restored at its end.
void TRTFParser::ReadShape(const UString& FirstWord) {
    TRTFPicture pict;
    if (FirstWord == u"pict") {
        ReadPicture(pict);
    } else {
        if (!Next()) return;
        while (Tokenizer->Token.CType != rtGroupEnd) {
            if (Tokenizer->Token.CType == rtGroupStart) {
                if (!EnterNestedGroup()) return;
                if (IsWord(u"shpinst"))
                    ReadShapeInstance(pict);
                else if (IsWord(u"pict"))
                    ReadPicture(pict);
                else
                    SkipGroup();
            }
            if (!Next()) return;
        }
        PopState();
    }
    WritePicture(pict);
}

void TRTFParser::ReadPicture(TRTFPicture& Pict) {
    while (Next()) {
        const TRTFToken& t = Tokenizer->Token;
        switch (t.CType) {
            case rtGroupEnd:
                PopState();
                return;
            case rtGroupStart:
                PushState();
                if (!Next()) return;
                SkipGroup();
                break;
            case rtString:
            case rtUString:
                AppendHexBytes(Pict.Bytes, Trim(t.Name));
                break;
            case rtControlword: {
                const UString& w = t.Name;
                if (w == u"picwgoal")
                    Pict.Width = t.Param;
                else if (w == u"pichgoal")
                    Pict.Height = t.Param;
                else if (w == u"picscalex")
                    Pict.ScaleX = t.Param;
                else if (w == u"picscaley")
                    Pict.ScaleY = t.Param;
                else if (w == u"emfblip" || w == u"wmetafile")
                    Pict.Ext = u".wmf";  // the handler's ".wmf" covers both metafile kinds
                else if (w == u"pngblip")
                    Pict.Ext = u".png";
                else if (w == u"jpegblip")
                    Pict.Ext = u".jpg";
                else if (w == u"dibitmap" || w == u"wbitmap")
                    Pict.Ext = u".bmp";
                else if (w == u"bin") {
                    const std::string raw = Tokenizer->ReadBinary(t.Param);
                    Pict.Bytes.insert(Pict.Bytes.end(), raw.begin(), raw.end());
                }
                break;
            }
            default:
                break;
        }
    }
}

void TRTFParser::ReadShapeInstance(TRTFPicture& Pict) {
    while (Next()) {
        const TRTFToken& t = Tokenizer->Token;
        if (t.CType == rtGroupEnd) {
            PopState();
            return;
        }
        if (t.CType == rtGroupStart) {
            if (!EnterNestedGroup()) return;
            if (IsWord(u"sp"))
                ReadShapeProperty(Pict);
            else
                SkipGroup();
        } else if (t.CType == rtControlword) {
            if (t.Name == u"shpleft")
                Pict.Left = t.Param;
            else if (t.Name == u"shptop")
                Pict.Top = t.Param;
            else if (t.Name == u"shpright")
                Pict.Right = t.Param;
            else if (t.Name == u"shpbottom")
                Pict.Bottom = t.Param;
        }
    }
}

// One property: its name group ("sn"), then its value group ("sv").
void TRTFParser::ReadShapeProperty(TRTFPicture& Pict) {
    UString name;
    while (Next()) {
        if (Tokenizer->Token.CType == rtGroupEnd) {
            PopState();
            return;
        }
        if (Tokenizer->Token.CType != rtGroupStart) continue;
        if (!EnterNestedGroup()) return;
        if (IsWord(u"sn")) {
            name.clear();
            SkipGroup(&name);
            name = Trim(name);
        } else if (IsWord(u"sv") && name == u"fBehindDocument") {
            UString value;
            SkipGroup(&value);
            if (Trim(value) == u"1") Pict.Behind = true;
        } else if (IsWord(u"sv")) {
            ReadShapeValue(Pict);
        } else {
            SkipGroup();
        }
    }
}

void TRTFParser::ReadShapeValue(TRTFPicture& Pict) {
    while (Next()) {
        if (Tokenizer->Token.CType == rtGroupEnd) {
            PopState();
            return;
        }
        if (Tokenizer->Token.CType != rtGroupStart) continue;
        if (!EnterNestedGroup()) return;
        if (IsWord(u"pict"))
            ReadPicture(Pict);
        else
            SkipGroup();
    }
}

void TRTFParser::WritePicture(TRTFPicture& Pict) {
    if (Pict.Bytes.empty()) return;
    ++ImageIndex;
    if (Pict.Ext.empty()) Pict.Ext = u".bmp";
    int64_t width = Pict.Width, height = Pict.Height;
    if (Pict.ScaleX != 0) width = width * Pict.ScaleX / 100;
    if (Pict.ScaleY != 0) height = height * Pict.ScaleY / 100;
    int32_t widthPx = TwipsToPixels(width), heightPx = TwipsToPixels(height);
    if (fOnPrepareImage) fOnPrepareImage(this, Pict.Bytes, Pict.Ext, widthPx, heightPx);

    UString tag;
    if (fEmbedImages) {
        tag = u" <img src=\"data:image/bitmap;base64," + Base64EncodeBytes(Pict.Bytes) + u"\" ";
    } else {
        const UString fileName = IntToStr(ImageIndex) + SafeExtension(Pict.Ext);
        StrtoFileA(std::string_view(reinterpret_cast<const char*>(Pict.Bytes.data()), Pict.Bytes.size()),
                   RootDirectory + fileName);
        tag = u" <img src=\"file:///" + fileName + u"\"";
    }
    if (widthPx == 0 && Pict.Left != -1 && Pict.Right != -1) widthPx = TwipsToPixels(int64_t{Pict.Right} - Pict.Left);
    if (heightPx == 0 && Pict.Top != -1 && Pict.Bottom != -1)
        heightPx = TwipsToPixels(int64_t{Pict.Bottom} - Pict.Top);
    if (widthPx != 0 && heightPx != 0)
        tag += u" width=\"" + IntToStr(widthPx) + u"\" height=\"" + IntToStr(heightPx) + u"\"";
    if (Pict.Left != -1 && Pict.Top != -1)
        tag += u" style=\"position: absolute; left: " + IntToStr(Pict.Left / 15) + u"px; top: " +
               IntToStr(Pict.Top / 15) + u"px;\"";
    tag += u"/>";
    if (Pict.Behind) {
        BottomHTML += tag;
    } else {
        AddHtml(tag);
        ParaHasText = true;
    }
}

}  // namespace qmt
