// Renders an HTML file into a PNG image, an SVG file or a PDF file:
//   htrender INPUT.html OUTPUT.png [--width W] [--height H]
//   htrender INPUT.html OUTPUT.svg [--width W] [--height H]
//   htrender INPUT.html OUTPUT.pdf
//   [--canvas gdiplus|direct2d|gdi] chooses the canvas (the default class otherwise)
// A PNG shows the page laid out W pixels wide (800) and painted into W x H
// pixels (600; 0 for the whole document); an SVG file holds the shapes and
// texts of that painting, written by the SVG-writing canvas whatever --canvas
// says; a PDF holds the document paged for print (A4 unless its @page rule
// sets the page up). Style sheets, images and
// fonts come only from the input's folder and below; nothing is fetched from
// the network.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>
#include "gfx/codecs.h"
#include "gfx/surface.h"
#include "htcanvasGDI.h"
#include "htcanvasGDIP.h"
#include "htcanvasdx.h"
#include "htmldraw.h"
#include "htmlgraph.h"
#include "qmtview_xe101.h"
#include "rtl/files.h"
#include "vcl/bitmap.h"

namespace fs = std::filesystem;
namespace gfx = qmt::gfx;
using qmt::rtl::UString;

namespace {

// Linked files larger than this are not read.
constexpr uintmax_t MaxResourceSize = uintmax_t(64) << 20;

struct TFailure {
    int Status;
    std::string Reason;
};

struct TOptions {
    std::string Input, Output;
    int32_t Width = 800, Height = 600;
    bool Pdf = false, Svg = false, Sized = false;
    std::string Canvas;  // empty: the default class
};

int32_t SizeArgument(const std::string& Name, const std::string& Value, int32_t Min) {
    int32_t v = 0;
    if (!qmt::rtl::TryStrToInt(qmt::rtl::Utf8ToUtf16(Value), v) || v < Min || v > gfx::kMaxImageSide)
        throw TFailure{2, Name + " takes a number from " + std::to_string(Min) + " to " +
                              std::to_string(gfx::kMaxImageSide) + ", not \"" + Value + "\""};
    return v;
}

TOptions ParseArguments(int argc, char** argv) {
    TOptions o;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--width" || a == "--height") {
            if (i + 1 >= argc) throw TFailure{2, a + " needs a value"};
            o.Sized = true;
            if (a == "--width")
                o.Width = SizeArgument(a, argv[++i], 1);
            else
                o.Height = SizeArgument(a, argv[++i], 0);
        } else if (a == "--canvas") {
            if (i + 1 >= argc) throw TFailure{2, a + " needs a value"};
            o.Canvas = argv[++i];
            if (o.Canvas != "gdiplus" && o.Canvas != "direct2d" && o.Canvas != "gdi")
                throw TFailure{2, "--canvas takes gdiplus, direct2d or gdi, not \"" + o.Canvas + "\""};
        } else if (a.starts_with("--")) {
            throw TFailure{2, "unknown option " + a};
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2)
        throw TFailure{2, "usage: htrender INPUT.html OUTPUT.png [--width W] [--height H] | INPUT.html OUTPUT.pdf"};
    o.Input = files[0];
    o.Output = files[1];
    std::string ext = fs::path(o.Output).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    o.Pdf = ext == ".pdf";
    o.Svg = ext == ".svg";
    if (o.Pdf && o.Sized) throw TFailure{2, "--width and --height apply to PNG and SVG output; PDF pages are A4"};
    return o;
}

// The local file a link of the page names when it lies within Root, else empty.
fs::path LinkedFile(const fs::path& Root, const UString& Url) {
    std::string name = qmt::rtl::Utf16ToUtf8(Url);
    name = name.substr(0, name.find_first_of("?#"));
    if (name.starts_with("file://"))
        name.erase(0, 7);
    else if (const size_t colon = name.find(':'); colon != std::string::npos && colon < name.find('/'))
        return {};  // another scheme: nothing is fetched
    if (name.empty()) return {};
    const fs::path file = qmt::RegularFileBelow(Root, fs::path(name));
    if (file.empty()) return {};
    std::error_code ec;
    if (fs::file_size(file, ec) > MaxResourceSize || ec) return {};
    return file;
}

std::vector<uint8_t> LinkedBytes(const fs::path& Root, const UString& Url) {
    const fs::path file = LinkedFile(Root, Url);
    if (file.empty()) return {};
    return qmt::THtDocument::ImageFiletoBytes(qmt::rtl::Utf8ToUtf16(file.string()));
}

void Render(const TOptions& O) {
    std::error_code ec;
    if (!fs::is_regular_file(O.Input, ec)) throw TFailure{1, "cannot read " + O.Input};
    const fs::path root = fs::weakly_canonical(fs::absolute(O.Input, ec).parent_path(), ec);

    qmt::TQmtViewPackage package;
    // PDF pages are recorded by the print canvas, whatever the default class.
    const qmt::THtCanvasClass* chosen = O.Canvas == "gdiplus"    ? &qmt::THtCanvasGP::StaticClass()
                                        : O.Canvas == "direct2d" ? &qmt::THtCanvasDX::StaticClass()
                                        : O.Canvas == "gdi"      ? &qmt::THtCanvasGDI::StaticClass()
                                                                 : qmt::HtDefaultCanvasClass;
    if (O.Canvas == "direct2d" && !qmt::THtCanvasDX::IsDirectXSupported())
        throw TFailure{1, "the direct2d canvas is not supported here"};
    const qmt::THtCanvasClass* cls = O.Pdf   ? chosen->PrintCanvasClass()
                                     : O.Svg ? &qmt::THtCanvasGDISVG::StaticClass()
                                             : chosen;
    std::unique_ptr<qmt::THtDocument> doc(qmt::THtDocument::StaticClass().Create(cls));
    doc->OnGetUrl = [&root](qmt::THtDocument*, const UString& Url, qmt::TElement*) {
        const std::vector<uint8_t> bytes = LinkedBytes(root, Url);
        return qmt::rtl::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    };
    doc->OnGetImage = [&root](qmt::THtDocument*, const UString& Url, qmt::TElement*) { return LinkedBytes(root, Url); };
    doc->OnGetFontData = doc->OnGetImage;
    doc->DefaultBackgroundColor = 0xFFFFFFFF;
    try {
        doc->LoadfromFile(qmt::rtl::Utf8ToUtf16(O.Input));
    } catch (const std::exception& e) {
        throw TFailure{1, "cannot read " + O.Input + ": " + e.what()};
    }
    if (O.Pdf) {
        doc->GeneratePagesForPrint(0, 0, false);
        try {
            doc->Surface->G->SavetoPDF(qmt::rtl::Utf8ToUtf16(O.Output));
        } catch (const std::exception& e) {
            throw TFailure{1, "cannot write " + O.Output + ": " + e.what()};
        }
        return;
    }
    doc->CalcSize(O.Width, 0);

    int32_t height = O.Height;
    if (height == 0) {
        const double docHeight = std::ceil(double(doc->OuterRect.Bottom));
        const int64_t byPixels = gfx::kMaxImagePixels / O.Width;
        height = int32_t(std::clamp<double>(docHeight, 1, double(std::min<int64_t>(gfx::kMaxImageSide, byPixels))));
    }
    if (int64_t(O.Width) * height > gfx::kMaxImagePixels)
        throw TFailure{2, "an image of " + std::to_string(O.Width) + " x " + std::to_string(height) +
                              " pixels is larger than the raster engine allows"};
    std::unique_ptr<qmt::vcl::TBitmap> bitmap(qmt::CreateEmptyBitmap(O.Width, height, 0xFFFFFFFF));
    doc->Draw(bitmap->Canvas(), qmt::rtl::TRect{0, 0, O.Width, height});
    try {
        if (O.Svg) {
            // A document that painted nothing has no canvas object: an empty SVG file then.
            std::unique_ptr<qmt::THtCanvas> blank;
            auto* svg = dynamic_cast<qmt::THtCanvasGDISVG*>(doc->Surface->G.get());
            if (!svg) {
                blank.reset(qmt::THtCanvasGDISVG::StaticClass().CreateFromCanvas(bitmap->Canvas()));
                svg = static_cast<qmt::THtCanvasGDISVG*>(blank.get());
            }
            svg->SavetoFile(qmt::rtl::Utf8ToUtf16(O.Output), O.Width, height);
        } else {
            gfx::SavePng(*bitmap->Image(), O.Output);
        }
    } catch (const std::exception& e) {
        throw TFailure{1, "cannot write " + O.Output + ": " + e.what()};
    }
}

}  // namespace

int main(int argc, char** argv) {
    try {
        Render(ParseArguments(argc, argv));
        return 0;
    } catch (const TFailure& f) {
        std::cerr << "htrender: " << f.Reason << "\n";
        return f.Status;
    } catch (const std::exception& e) {
        std::cerr << "htrender: " << e.what() << "\n";
        return 1;
    }
}
