/*
 * Turns PNG, JPEG, GIF, BMP and icon bytes into premultiplied surfaces and writes surfaces back as
 * PNG or BMP. DecodeImage picks a decoder by signature; libpng, libjpeg and giflib do the work for
 * three formats, while bitmaps and the non-PNG pictures in icons go through DecodeDib. Each
 * decoder tests the declared size before it allocates its surface and reports bad input by
 * throwing from Fail, so library state needs an owner object or must be freed before the throw.
 * The encoders convert back to straight alpha first.
 */
#include "codecs.h"
#include <gif_lib.h>
#include <png.h>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace qmt::gfx {

namespace {

// Being noreturn, it may end a function or a switch branch that would otherwise have to return a
// value.
[[noreturn]] void Fail(const std::string& why) { throw EImageError(why); }

void CheckSize(int64_t w, int64_t h, const char* format) {
    if (!IsImageSizeAllowed(w, h))
        Fail(std::string(format) + " image size " + std::to_string(w) + " x " + std::to_string(h) + " is not supported");
}

// Built byte by byte, so the result depends on neither the host's byte order nor the pointer's
// alignment. The caller must have checked that the bytes exist.
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
void Put16(std::vector<uint8_t>& b, uint16_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
void Put32(std::vector<uint8_t>& b, uint32_t v) { Put16(b, uint16_t(v)), Put16(b, uint16_t(v >> 16)); }

constexpr uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }

// Data shorter than the signature counts as no match, so std::equal does not read past the end.
bool StartsWith(TBytesView d, std::initializer_list<uint8_t> sig) {
    return d.size() >= sig.size() && std::equal(sig.begin(), sig.end(), d.begin());
}

}  // namespace

TImageFormat SniffImageFormat(TBytesView d) {
    if (StartsWith(d, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return ifPng;
    if (StartsWith(d, {0xFF, 0xD8, 0xFF})) return ifJpeg;
    if (StartsWith(d, {'G', 'I', 'F', '8'})) return ifGif;
    if (StartsWith(d, {'B', 'M'})) return ifBmp;
    if (StartsWith(d, {0, 0, 1, 0}) || StartsWith(d, {0, 0, 2, 0})) return ifIco;
    return ifUnknown;
}

// Still formats go through the lambda, which wraps their one surface in a frame. It moves r out
// explicitly because r is captured by reference and its frames hold unique_ptrs, which cannot be
// copied.
TDecodedImage DecodeImage(TBytesView data) {
    TDecodedImage r;
    r.Format = SniffImageFormat(data);
    auto single = [&](std::unique_ptr<TImageSurface> s) {
        r.Frames.push_back({std::move(s)});
        return std::move(r);
    };
    switch (r.Format) {
        // The argument is evaluated before the lambda's body, so Transparent is already set when r
        // is moved out.
        case ifPng: return single(DecodePng(data, &r.Transparent));
        case ifJpeg: return single(DecodeJpeg(data));
        case ifBmp: return single(DecodeBmp(data));
        case ifGif: return DecodeGif(data);
        case ifIco: return DecodeIco(data);
        default: Fail("Unknown image format");
    }
}

// --- PNG, through libpng's simplified interface (its error handling stays inside libpng)

static const uint32_t kPngNativeFormat =
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    PNG_FORMAT_BGRA;
#else
    // libpng names channels in memory order, so each byte order needs its own constant for a pixel
    // to read as 0xAARRGGBB in a uint32_t.
    PNG_FORMAT_ARGB;
#endif

// Works in two steps: the begin call reads the header into img, and the finish call decodes the
// pixels in the format requested in between. PNG alpha is straight, hence the premultiplying loop
// at the end.
std::unique_ptr<TImageSurface> DecodePng(TBytesView data, bool* DeclaresAlpha) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, data.data(), data.size()))
        Fail(std::string("Invalid PNG image: ") + img.message);
    // The simplified reader counts a tRNS chunk as alpha.
    if (DeclaresAlpha) *DeclaresAlpha = (img.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    if (!IsImageSizeAllowed(img.width, img.height)) {
        // png_image has no destructor, so its memory goes first; CheckSize then repeats the failed
        // test and throws.
        png_image_free(&img);
        CheckSize(img.width, img.height, "PNG");
    }
    std::unique_ptr<TImageSurface> s;
    try {
        s = std::make_unique<TImageSurface>(int32_t(img.width), int32_t(img.height));
    } catch (...) {
        png_image_free(&img);
        throw;
    }
    // Replaces the file's own format with the wanted one, so the alpha flag above has to be read
    // before this.
    img.format = kPngNativeFormat;
    // Rows go straight into the surface, whose stride is Width*4.
    if (!png_image_finish_read(&img, nullptr, s->Row(0), 0, nullptr))
        Fail(std::string("Invalid PNG image: ") + img.message);
    for (int32_t y = 0; y < s->Height(); ++y) {
        uint32_t* row = s->Row(y);
        for (int32_t x = 0; x < s->Width(); ++x) row[x] = Premultiply(row[x]);
    }
    s->MarkDirty();
    return s;
}

std::vector<uint8_t> EncodePng(const TImageSurface& image) {
    std::vector<uint32_t> straight(size_t(image.Width()) * image.Height());
    for (int32_t y = 0; y < image.Height(); ++y) {
        const uint32_t* row = image.Row(y);
        for (int32_t x = 0; x < image.Width(); ++x) straight[size_t(y) * image.Width() + x] = Unpremultiply(row[x]);
    }
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = uint32_t(image.Width());
    img.height = uint32_t(image.Height());
    img.format = kPngNativeFormat;
    png_alloc_size_t size = 0;
    // With a null buffer libpng only works out the size needed; the second call does the writing
    // and updates size to the bytes it produced.
    if (!png_image_write_to_memory(&img, nullptr, &size, 0, straight.data(), 0, nullptr))
        throw EGfxError(std::string("Cannot encode PNG: ") + img.message);
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&img, out.data(), &size, 0, straight.data(), 0, nullptr))
        throw EGfxError(std::string("Cannot encode PNG: ") + img.message);
    out.resize(size);
    return out;
}

void SavePng(const TImageSurface& image, const std::string& fileName) {
    // Encoding comes before the file is opened, so a failure here does not truncate an existing
    // file.
    std::vector<uint8_t> bytes = EncodePng(image);
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw EGfxError("Cannot write " + fileName);
}

// --- JPEG, through libjpeg with a longjmp error handler. The handler jumps back
// into DecodeJpeg only; no C++ object lives in the frames it skips.

namespace {

struct TJpegError {
    // Has to stay the first member: the callbacks cast libjpeg's pointer to Mgr back to
    // TJpegError.
    jpeg_error_mgr Mgr;
    jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
};

// Progressive files can hold any number of scans; past this many, give up.
constexpr int kMaxJpegScans = 1000;

// Everything that must outlive a longjmp sits here on the heap, because locals changed after
// setjmp have no reliable value once it returns again. Created keeps the destructor from
// destroying a decompressor that was never set up.
struct TJpegState {
    jpeg_decompress_struct Info{};
    TJpegError Error{};
    jpeg_progress_mgr Progress{};
    std::unique_ptr<TImageSurface> Image;
    std::vector<uint8_t> Row;
    bool Created = false;
    ~TJpegState() {
        if (Created) jpeg_destroy_decompress(&Info);
    }
};

}  // namespace

std::unique_ptr<TImageSurface> DecodeJpeg(TBytesView data) {
    // The upper limit keeps the length within unsigned long, which has only 32 bits on some
    // platforms.
    if (data.empty() || data.size() > (size_t(1) << 31)) Fail("Invalid JPEG image: bad length");
    auto st = std::make_unique<TJpegState>();
    TJpegState* s = st.get();
    s->Info.err = jpeg_std_error(&s->Error.Mgr);
    s->Error.Mgr.error_exit = [](j_common_ptr c) {
        auto* e = reinterpret_cast<TJpegError*>(c->err);
        c->err->format_message(c, e->Message);
        longjmp(e->Jump, 1);
    };
    s->Error.Mgr.output_message = [](j_common_ptr) {};  // warnings stay quiet
    // Returns 0 when first called and 1 when a callback jumps back. It must precede the first
    // libjpeg call that can fail; Fail then unwinds st, which frees the decompressor, the row
    // buffer and the image.
    if (setjmp(s->Error.Jump)) Fail(std::string("Invalid JPEG image: ") + s->Error.Message);
    jpeg_create_decompress(&s->Info);
    s->Created = true;
    // 256 MiB as the limit for libjpeg's own working memory. The mem manager exists only once
    // jpeg_create_decompress has run, so this cannot move up.
    s->Info.mem->max_memory_to_use = 256L << 20;
    s->Progress.progress_monitor = [](j_common_ptr c) {
        auto* d = reinterpret_cast<j_decompress_ptr>(c);
        // Scans count from 1, so number 1001 is the first to stop the decoder.
        if (d->input_scan_number > kMaxJpegScans) {
            auto* e = reinterpret_cast<TJpegError*>(c->err);
            std::snprintf(e->Message, sizeof e->Message, "too many scans");
            longjmp(e->Jump, 1);
        }
    };
    // Has to follow jpeg_create_decompress, which clears the struct apart from a few fields such
    // as err.
    s->Info.progress = &s->Progress;
    jpeg_mem_src(&s->Info, data.data(), (unsigned long)data.size());
    jpeg_read_header(&s->Info, TRUE);
    // Tested between reading the header and starting decompression, where libjpeg allocates its
    // large buffers. The exception starts in this frame and does not cross libjpeg's.
    if (!IsImageSizeAllowed(s->Info.image_width, s->Info.image_height))
        CheckSize(s->Info.image_width, s->Info.image_height, "JPEG");
    // libjpeg can turn YCCK into CMYK but neither of them into RGB, so both are fetched as CMYK
    // and converted in the loop below.
    bool cmyk = s->Info.jpeg_color_space == JCS_CMYK || s->Info.jpeg_color_space == JCS_YCCK;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // The extended colour spaces fill alpha with 255, so these rows can be decoded straight into
    // the surface and need no premultiplying.
    s->Info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
#else
    s->Info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_ARGB;
#endif
    jpeg_start_decompress(&s->Info);
    s->Image = std::make_unique<TImageSurface>(int32_t(s->Info.output_width), int32_t(s->Info.output_height));
    s->Row.resize(size_t(s->Info.output_width) * 4);
    bool inverted = s->Info.saw_Adobe_marker;  // Adobe writes CMYK inverted
    while (s->Info.output_scanline < s->Info.output_height) {
        int32_t y = int32_t(s->Info.output_scanline);
        uint32_t* out = s->Image->Row(y);
        if (!cmyk) {
            JSAMPROW row = reinterpret_cast<JSAMPROW>(out);
            // Each call advances output_scanline by the row it delivered, which is what moves the
            // loop on.
            jpeg_read_scanlines(&s->Info, &row, 1);
            continue;
        }
        JSAMPROW row = s->Row.data();
        jpeg_read_scanlines(&s->Info, &row, 1);
        for (uint32_t x = 0; x < s->Info.output_width; ++x) {
            uint32_t c = row[x * 4], m = row[x * 4 + 1], yy = row[x * 4 + 2], k = row[x * 4 + 3];
            // Brings both conventions to the inverted one, where 255 means no ink, so that one
            // formula serves. Ordinary c = 0, k = 127 becomes 255 and 128, which gives red 255 *
            // 128 / 255 = 128.
            if (!inverted) c = 255 - c, m = 255 - m, yy = 255 - yy, k = 255 - k;
            out[x] = Argb(255, c * k / 255, m * k / 255, yy * k / 255);
        }
    }
    // An error raised here still jumps back to the setjmp above, so the image is handed over only
    // after this succeeds.
    jpeg_finish_decompress(&s->Info);
    s->Image->MarkDirty();
    return std::move(s->Image);
}

// --- GIF, through giflib reading record by record so that every size is checked first

namespace {

struct TGifReader {
    TBytesView Data;
    // Stays within Data.size(), so the subtraction in GifRead cannot wrap.
    size_t Pos = 0;
};

// Input callback for giflib. Near the end it returns fewer bytes than asked, down to 0, and giflib
// takes the short count as a read error; a negative length is treated as 0.
int GifRead(GifFileType* gif, GifByteType* buf, int len) {
    auto* r = static_cast<TGifReader*>(gif->UserData);
    size_t n = std::min(size_t(std::max(len, 0)), r->Data.size() - r->Pos);
    if (n) std::memcpy(buf, r->Data.data() + r->Pos, n);
    r->Pos += n;
    return int(n);
}

// Deleter for the unique_ptr in DecodeGif, so the file is also closed when a Fail leaves the
// function. The error code is only there because giflib wants somewhere to put it.
struct TGifCloser {
    void operator()(GifFileType* g) const {
        int err = 0;
        DGifCloseFile(g, &err);
    }
};

// giflib has no text for some of the codes it leaves behind (0 among them).
std::string GifMessage(int err) {
    const char* text = GifErrorString(err);
    return "Invalid GIF image: " + (text ? std::string(text) : "error " + std::to_string(err));
}

// The pixel limits alone would let a 1 x 1 screen hold kMaxImagePixels frames, each with a surface
// of its own, so the count is capped as well.
constexpr int kMaxGifFrames = 5000;
// Decoded pixels across all frames, which bounds the work.
constexpr int64_t kMaxGifWork = 4 * kMaxImagePixels;
// Every frame keeps a whole screen; together they hold no more than one largest image.
constexpr int64_t kMaxGifFramePixels = kMaxImagePixels;

}  // namespace

// Keeps one canvas across all frames. For each image record it first carries out the previous
// frame's disposal, then draws the new rows over the canvas and stores a copy of it as the frame.
// A graphics control extension comes before the image it describes, so gcb collects its values
// until that image arrives.
TDecodedImage DecodeGif(TBytesView data) {
    TGifReader reader{data};
    int err = 0;
    std::unique_ptr<GifFileType, TGifCloser> gif(DGifOpen(&reader, GifRead, &err));
    if (!gif) Fail(GifMessage(err));
    const int sw = gif->SWidth, sh = gif->SHeight;
    CheckSize(sw, sh, "GIF");

    TDecodedImage result;
    result.Format = ifGif;
    TImageSurface canvas(sw, sh);
    std::unique_ptr<TImageSurface> saved;  // the canvas before a frame disposed "to previous"
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    // Area and disposal of the last drawn frame, needed when the next one arrives; any stays false
    // until there is one.
    struct { int x, y, w, h; TFrameDisposal disposal; bool any; } prev{0, 0, 0, 0, fdNone, false};
    int64_t work = 0, stored = 0;
    std::vector<GifPixelType> line;
    auto gifError = [&] { Fail(GifMessage(gif->Error)); };

    for (bool done = false; !done;) {
        GifRecordType type;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) gifError();
        switch (type) {
            case EXTENSION_RECORD_TYPE: {
                int code = 0;
                GifByteType* ext = nullptr;
                if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) gifError();
                bool netscape = false;
                // ext points to a length byte followed by that many data bytes, so ext[0] is
                // checked before the data is used.
                if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4)
                    DGifExtensionToGCB(ext[0], ext + 1, &gcb);
                else if (code == APPLICATION_EXT_FUNC_CODE && ext && ext[0] >= 11)
                    netscape = std::memcmp(ext + 1, "NETSCAPE2.0", 11) == 0;
                // Reads on until giflib returns a null block. Stopping early would leave the next
                // record type to be read from the middle of this extension.
                for (int blocks = 0; ext; ++blocks) {
                    if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) gifError();
                    // The loop block holds the id 1 and a little-endian count: the bytes 3, 1, 5,
                    // 0 give a LoopCount of 5.
                    if (netscape && ext && ext[0] >= 3 && ext[1] == 1) result.LoopCount = ext[2] | (ext[3] << 8);
                }
                break;
            }
            case IMAGE_DESC_RECORD_TYPE: {
                if (DGifGetImageDesc(gif.get()) == GIF_ERROR) gifError();
                if (int(result.Frames.size()) >= kMaxGifFrames) Fail("GIF image has too many frames");
                const GifImageDesc& d = gif->Image;
                if (d.Width <= 0 || d.Height <= 0) Fail("Invalid GIF image: empty frame");
                // work counts the frame's own area, since off-screen pixels are decoded too, while
                // stored counts the whole screen that each frame keeps. Both are added up before
                // any pixel of this frame is decoded.
                work += int64_t(d.Width) * d.Height;
                stored += int64_t(sw) * sh;
                if (work > kMaxGifWork || stored > kMaxGifFramePixels || int64_t(d.Width) * d.Height > kMaxImagePixels)
                    Fail("GIF image is too large");
                // A frame's own colour table takes precedence over the one shared by the file.
                const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
                if (!map || !map->Colors) Fail("Invalid GIF image: no colour table");

                // What the previous frame asked for, done before this one is drawn.
                if (prev.any && prev.disposal == fdBackground) {
                    // Frames may lie partly or wholly off the screen.
                    int x0 = std::clamp(prev.x, 0, sw), x1 = std::clamp(prev.x + prev.w, x0, sw);
                    // The area becomes transparent; the file's background colour index is not
                    // used. On a screen 100 wide, a frame at x 90 with width 20 clears columns 90
                    // to 99, and one wholly outside clears nothing.
                    for (int y = std::max(prev.y, 0); y < std::min(prev.y + prev.h, sh); ++y)
                        std::fill(canvas.Row(y) + x0, canvas.Row(y) + x1, 0u);
                } else if (prev.any && prev.disposal == fdPrevious && saved) {
                    for (int y = 0; y < sh; ++y) std::memcpy(canvas.Row(y), saved->Row(y), size_t(sw) * 4);
                }
                TFrameDisposal disposal = gcb.DisposalMode == DISPOSE_BACKGROUND ? fdBackground
                                          : gcb.DisposalMode == DISPOSE_PREVIOUS ? fdPrevious
                                          : gcb.DisposalMode == DISPOSE_DO_NOT   ? fdKeep
                                                                                 : fdNone;
                // Must come after the previous frame's disposal and before this one is drawn, so
                // that the copy holds exactly what has to be brought back.
                if (disposal == fdPrevious) saved = canvas.Clone();

                line.resize(size_t(d.Width));
                // Interlaced frames store rows in four passes.
                static const int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
                int passes = d.Interlace ? 4 : 1;
                for (int p = 0; p < passes; ++p) {
                    // With 10 rows the passes visit 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7
                    // and 9, so each row comes up once.
                    for (int y = d.Interlace ? starts[p] : 0; y < d.Height; y += d.Interlace ? steps[p] : 1) {
                        // Rows outside the screen are read as well, because the compressed stream
                        // can only be consumed in order.
                        if (DGifGetLine(gif.get(), line.data(), d.Width) == GIF_ERROR) gifError();
                        int cy = d.Top + y;
                        if (cy < 0 || cy >= sh) continue;
                        uint32_t* row = canvas.Row(cy);
                        for (int x = 0; x < d.Width; ++x) {
                            int cx = d.Left + x, idx = line[size_t(x)];
                            // A transparent pixel leaves the canvas as it was, so earlier frames
                            // show through. NO_TRANSPARENT_COLOR is -1, which no index from the
                            // line equals.
                            if (cx < 0 || cx >= sw || idx == gcb.TransparentColor) continue;
                            // An index past the table's end shows as black, as browsers do.
                            if (idx >= map->ColorCount) row[cx] = 0xFF000000;
                            else row[cx] = Argb(255, map->Colors[idx].Red, map->Colors[idx].Green, map->Colors[idx].Blue);
                        }
                    }
                }
                canvas.MarkDirty();
                // giflib gives the delay in hundredths of a second: 5 becomes 50 ms.
                result.Frames.push_back({canvas.Clone(), gcb.DelayTime * 10, disposal});
                if (gcb.TransparentColor != NO_TRANSPARENT_COLOR) result.Transparent = true;
                prev = {d.Left, d.Top, d.Width, d.Height, disposal, true};
                // A control block applies to one image only. Without this reset, a following frame
                // that has none would inherit the delay, disposal and transparent index.
                gcb = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
                break;
            }
            case TERMINATE_RECORD_TYPE: done = true; break;
            default: done = true; break;  // garbage after the frames: keep what was read
        }
    }
    if (result.Frames.empty()) Fail("Invalid GIF image: no frames");
    return result;
}

// --- BMP and the DIBs inside icons: our own reader

namespace {

// One colour channel of a bit-field pixel, kept as the mask's lowest set bit and the length of the
// run that starts there: 0x07E0 gives Shift 5 and Bits 6.
struct TMask {
    uint32_t Mask = 0;
    int Shift = 0, Bits = 0;
    explicit TMask(uint32_t m = 0) : Mask(m) {
        if (!m) return;
        while (!((m >> Shift) & 1)) ++Shift;
        while (Shift + Bits < 32 && ((m >> (Shift + Bits)) & 1)) ++Bits;
    }
    // Brings a channel to 8 bits; an empty mask yields none. Wide channels keep their top 8 bits,
    // so 1023 of 10 bits becomes 255. Narrow ones are scaled with rounding, so 16 of 5 bits
    // becomes (4080 + 15) / 31 = 132.
    uint32_t Get(uint32_t v, uint32_t none) const {
        if (!Mask) return none;
        uint32_t x = (v & Mask) >> Shift;
        // Shifting a 32-bit value by 32 is undefined, hence the separate case.
        uint32_t max = Bits >= 32 ? 0xFFFFFFFFu : (1u << Bits) - 1;
        return Bits >= 8 ? x >> (Bits - 8) : (x * 255 + max / 2) / max;
    }
};

enum : uint32_t { BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_ALPHABITFIELDS = 6 };

// Decodes a DIB: `dib` starts at its header; `pixels` is the offset of the pixel
// data within `dib` (0: right after the colour table). Icons double the height
// and follow the colour bitmap with a 1-bit transparency mask.
std::unique_ptr<TImageSurface> DecodeDib(TBytesView dib, size_t pixels, bool icon) {
    if (dib.size() < 12) Fail("Invalid bitmap: truncated header");
    const uint8_t* p = dib.data();
    uint32_t hsize = Le32(p);
    int64_t w, h;
    uint32_t bpp, compression = BI_RGB, used = 0;
    // The 12-byte header has 16-bit sizes, no compression field and 3-byte palette entries.
    bool core = hsize == 12;
    if (core) {
        w = Le16(p + 4), h = int16_t(Le16(p + 6)), bpp = Le16(p + 10);
    } else {
        if (hsize < 40 || hsize > dib.size()) Fail("Invalid bitmap: bad header");
        w = int32_t(Le32(p + 4)), h = int32_t(Le32(p + 8)), bpp = Le16(p + 14);
        compression = Le32(p + 16), used = Le32(p + 32);
    }
    bool topDown = h < 0;
    // h is 64 bits wide, so even the most negative 32-bit height has a positive counterpart.
    h = std::llabs(h);
    if (icon) h /= 2;
    CheckSize(w, h, "Bitmap");
    // Masks: in the header from version 2 on, else right after a 40-byte header.
    size_t tablePos = hsize;
    // Defaults for 32-bit pixels. The alpha mask starts empty, which makes Get report 255 and the
    // image opaque unless a case below sets it.
    TMask r(0x00FF0000), g(0x0000FF00), b(0x000000FF), a;
    if (bpp == 16) r = TMask(0x7C00), g = TMask(0x03E0), b = TMask(0x001F);
    if (compression == BI_BITFIELDS || compression == BI_ALPHABITFIELDS) {
        if (bpp != 16 && bpp != 32) Fail("Invalid bitmap: bit fields need 16 or 32 bits");
        size_t need = compression == BI_ALPHABITFIELDS ? 16 : 12;
        const uint8_t* m = nullptr;
        size_t have = 0;  // mask bytes at m: a 52-byte header holds no alpha mask
        // Masks inside the header leave tablePos alone; masks after it push the colour table and
        // the default pixel position back by 12 or 16 bytes.
        if (hsize >= 52) m = p + 40, have = hsize >= 56 ? 16 : 12;
        else if (dib.size() >= hsize + need) m = p + hsize, tablePos += need, have = need;
        else Fail("Invalid bitmap: truncated masks");
        r = TMask(Le32(m)), g = TMask(Le32(m + 4)), b = TMask(Le32(m + 8));
        if (have == 16) a = TMask(Le32(m + 12));
    } else if (compression == BI_RGB && bpp == 32) {
        // The fourth byte is taken as alpha for now; if it turns out to be 0 throughout, the check
        // after the pixel loop makes the image opaque.
        a = TMask(0xFF000000);
    } else if (!((compression == BI_RGB && (bpp == 1 || bpp == 2 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24)) ||
                 (compression == BI_RLE8 && bpp == 8) || (compression == BI_RLE4 && bpp == 4))) {
        Fail("Unsupported bitmap: " + std::to_string(bpp) + " bits, compression " + std::to_string(compression));
    }
    std::vector<uint32_t> palette;
    if (bpp <= 8) {
        size_t entry = core ? 3 : 4;
        // A used count of 0, or one too large for the depth, means the full table: at 4 bits, 5
        // gives 5 entries, while 0 and 300 both give 16.
        size_t count = used && used < (1u << bpp) ? used : (size_t(1) << bpp);
        if (dib.size() < tablePos + count * entry) Fail("Invalid bitmap: truncated colour table");
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* c = p + tablePos + i * entry;
            palette.push_back(Argb(255, c[2], c[1], c[0]));
        }
        tablePos += count * entry;
    }
    if (pixels == 0) pixels = tablePos;
    if (pixels > dib.size()) Fail("Invalid bitmap: pixel data outside the file");
    TBytesView px = dib.subspan(pixels);

    auto img = std::make_unique<TImageSurface>(int32_t(w), int32_t(h));
    // Maps a row's place in the file to its row in the image. With height 4, file row 0 of a
    // bottom-up bitmap is image row 3.
    auto rowOf = [&](int64_t fileRow) { return img->Row(int32_t(topDown ? fileRow : h - 1 - fileRow)); };
    auto color = [&](uint32_t idx) { return idx < palette.size() ? palette[idx] : 0xFF000000u; };
    // Rows are padded to whole 4-byte units: 5 pixels of 24 bits are 15 bytes and take 16.
    const size_t stride = size_t(((w * bpp + 31) / 32) * 4);

    if (compression == BI_RLE8 || compression == BI_RLE4) {
        if (topDown) Fail("Invalid bitmap: compressed bitmaps are bottom-up");
        // Pixels the stream skips stay transparent.
        int64_t x = 0, y = 0;
        size_t i = 0;
        auto put = [&](uint32_t idx) {
            // Off-image pixels are dropped but x still advances, so literal runs and jumps may
            // pass the right edge without writing there.
            if (x < w && y < h) rowOf(y)[x] = color(idx);
            ++x;
        };
        while (i + 1 < px.size() && y < h) {
            uint8_t n = px[i], v = px[i + 1];
            i += 2;
            if (n) {
                // In 4-bit runs the two nibbles alternate, high one first: n = 3 with v = 0xAB
                // draws A, B, A.
                for (int k = 0; k < n && x < w; ++k) put(compression == BI_RLE8 ? v : (k & 1 ? v & 15 : v >> 4));
            } else if (v == 0) {
                x = 0, ++y;
            } else if (v == 1) {
                break;
            } else if (v == 2) {
                if (i + 1 >= px.size()) break;
                // Moves the position right and onward by rows without drawing; the loop condition
                // ends decoding if y passes the last row.
                x += px[i], y += px[i + 1];
                i += 2;
            } else {
                size_t bytes = compression == BI_RLE8 ? v : (v + 1u) / 2;
                if (i + bytes > px.size()) Fail("Invalid bitmap: truncated pixel data");
                for (int k = 0; k < v; ++k)
                    put(compression == BI_RLE8 ? px[i + k] : (k & 1 ? px[i + k / 2] & 15 : px[i + k / 2] >> 4));
                // Literal runs are padded to an even length: 5 four-bit pixels fill 3 bytes and
                // skip 4.
                i += (bytes + 1) & ~size_t(1);
            }
        }
    } else {
        // Dividing the available size avoids a height times stride product that could overflow.
        if (px.size() / stride < size_t(h)) Fail("Invalid bitmap: truncated pixel data");
        bool anyAlpha = false;
        for (int64_t y = 0; y < h; ++y) {
            const uint8_t* s = px.data() + size_t(y) * stride;
            uint32_t* out = rowOf(y);
            for (int64_t x = 0; x < w; ++x) {
                uint32_t v;
                // Palette and 24-bit cases continue with the next x at once; only 16- and 32-bit
                // pixels go on to the masks below. Leftmost pixels sit in the highest bits, so at
                // 1 bit x = 10 is bit 5 of byte 1.
                switch (bpp) {
                    case 1: out[x] = color((s[x >> 3] >> (7 - (x & 7))) & 1); continue;
                    case 2: out[x] = color((s[x >> 2] >> (6 - 2 * (x & 3))) & 3); continue;
                    case 4: out[x] = color((s[x >> 1] >> (x & 1 ? 0 : 4)) & 15); continue;
                    case 8: out[x] = color(s[x]); continue;
                    case 24: out[x] = Argb(255, s[x * 3 + 2], s[x * 3 + 1], s[x * 3]); continue;
                    case 16: v = Le16(s + x * 2); break;
                    default: v = Le32(s + x * 4); break;
                }
                uint32_t alpha = a.Get(v, 255);
                anyAlpha |= alpha != 0;
                out[x] = Argb(alpha, r.Get(v, 0), g.Get(v, 0), b.Get(v, 0));
            }
        }
        // Alpha channels left all zero are unused, not transparent.
        if (a.Mask && !anyAlpha)
            for (int64_t y = 0; y < h; ++y) {
                uint32_t* out = img->Row(int32_t(y));
                for (int64_t x = 0; x < w; ++x) out[x] |= 0xFF000000;
            }
        else if (a.Mask)
            for (int64_t y = 0; y < h; ++y) {
                uint32_t* out = img->Row(int32_t(y));
                // Premultiplying waits until all pixels are read, because only then is it known
                // whether the alpha channel is in use. Done earlier, an all-zero alpha would have
                // wiped out the colours.
                for (int64_t x = 0; x < w; ++x) out[x] = Premultiply(out[x]);
            }
        // Icons without alpha take their transparency from the AND mask.
        size_t maskPos = size_t(h) * stride;
        size_t maskStride = size_t(((w + 31) / 32) * 4);
        // Used only when no alpha channel is in effect. A missing or short mask is not an error:
        // the icon then simply stays opaque.
        if (icon && (!a.Mask || !anyAlpha) && px.size() >= maskPos && (px.size() - maskPos) / maskStride >= size_t(h)) {
            for (int64_t y = 0; y < h; ++y) {
                const uint8_t* m = px.data() + maskPos + size_t(y) * maskStride;
                // The mask has the same row order as the colours, so it goes through rowOf too; a
                // set bit clears the pixel.
                uint32_t* out = rowOf(y);
                for (int64_t x = 0; x < w; ++x)
                    if ((m[x >> 3] >> (7 - (x & 7))) & 1) out[x] = 0;
            }
        }
    }
    img->MarkDirty();
    return img;
}

}  // namespace

std::unique_ptr<TImageSurface> DecodeBmp(TBytesView data) {
    // 26 bytes are the 14-byte file header plus the smallest bitmap header.
    if (data.size() < 26 || data[0] != 'B' || data[1] != 'M') Fail("Invalid bitmap: no BM header");
    uint32_t offset = Le32(data.data() + 10);
    if (offset < 14 + 12 || offset > data.size()) Fail("Invalid bitmap: bad pixel offset");
    // Both the data and the offset are rebased past the file header. The offset is at least 12
    // after that, so it cannot be mistaken for the 0 that tells DecodeDib to find the pixels
    // itself.
    return DecodeDib(data.subspan(14), offset - 14, false);
}

// Accepts type 1 and type 2 (cursor) directories. An entry that cannot be decoded is skipped, and
// the last reason is reported only if no entry yields a picture.
TDecodedImage DecodeIco(TBytesView data) {
    if (data.size() < 6 || Le16(data.data()) != 0 || (Le16(data.data() + 2) != 1 && Le16(data.data() + 2) != 2))
        Fail("Invalid icon: bad header");
    size_t count = Le16(data.data() + 4);
    if (count == 0 || data.size() < 6 + count * 16) Fail("Invalid icon: truncated directory");
    TDecodedImage result;
    result.Format = ifIco;
    result.Transparent = true;
    std::string lastError = "Invalid icon: no entries";
    int64_t total = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = data.data() + 6 + i * 16;
        uint32_t size = Le32(e + 8), offset = Le32(e + 12);
        // The offset is tested first, so the subtraction cannot wrap, and offset plus size is
        // never computed in 32 bits.
        if (offset > data.size() || size > data.size() - offset || size == 0) {
            lastError = "Invalid icon: entry outside the file";
            continue;
        }
        TBytesView entry = data.subspan(offset, size);
        std::unique_ptr<TImageSurface> img;
        try {
            // An entry is either a complete PNG file or a DIB without the BM file header, whose
            // pixels follow its colour table.
            img = SniffImageFormat(entry) == ifPng ? DecodePng(entry) : DecodeDib(entry, 0, true);
        } catch (const EImageError& ex) {
            lastError = ex.what();  // other entries may still be good
            continue;
        }
        // Entries may all point at one large picture: bound the total work.
        total += int64_t(img->Width()) * img->Height();
        // Thrown outside the try block, so it rejects the whole icon instead of skipping one
        // entry.
        if (total > kMaxImagePixels) Fail("Icon is too large");
        result.Frames.push_back({std::move(img)});
    }
    if (result.Frames.empty()) Fail(lastError);
    return result;
}

std::vector<uint8_t> EncodeBmp(const TImageSurface& image) {
    const uint32_t w = uint32_t(image.Width()), h = uint32_t(image.Height());
    const uint32_t headers = 14 + 108, bytes = w * h * 4;
    std::vector<uint8_t> out;
    out.reserve(headers + bytes);
    out.push_back('B'), out.push_back('M');
    // File size, a reserved field and the offset of the pixels, which start right after both
    // headers at 14 + 108 = 122.
    Put32(out, headers + bytes), Put32(out, 0), Put32(out, headers);
    Put32(out, 108), Put32(out, w), Put32(out, h), Put16(out, 1), Put16(out, 32);
    Put32(out, BI_BITFIELDS), Put32(out, bytes), Put32(out, 2835), Put32(out, 2835), Put32(out, 0), Put32(out, 0);
    // Red, green, blue and alpha masks, matching the 0xAARRGGBB values that Put32 writes low byte
    // first.
    Put32(out, 0x00FF0000), Put32(out, 0x0000FF00), Put32(out, 0x000000FF), Put32(out, 0xFF000000);
    Put32(out, 0x73524742);                      // 'sRGB'
    // Completes the 108-byte header: 60 bytes are written by now, and 36 + 12 make up the rest.
    out.resize(out.size() + 36 + 12, 0);         // end points and gamma, unused with sRGB
    // Writes the last row first, as a positive height requires. Testing before the decrement lets
    // the unsigned counter stop after row 0. Four-byte pixels need no row padding.
    for (uint32_t y = h; y-- > 0;) {
        const uint32_t* row = image.Row(int32_t(y));
        for (uint32_t x = 0; x < w; ++x) Put32(out, Unpremultiply(row[x]));
    }
    return out;
}

}  // namespace qmt::gfx
