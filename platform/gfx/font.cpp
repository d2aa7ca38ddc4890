/*
 * Turns a font description into a sized TFont ready for shaping and drawing, finds fallback faces
 * for characters a font lacks, and registers private fonts from bytes or files. FindFont
 * normalises the description, tries its cache, then resolves a face: private families first,
 * fontconfig after that. Faces are unsized and shared, while a TFont adds a HarfBuzz font scaled
 * to one size and metrics in pixels. The caches and the FreeType library sit behind one
 * non-recursive lock, which the public lookup and registration functions take and the internal
 * helpers expect to be held already. Most failures come back as null, false or an empty result,
 * but having no usable font at all throws EGfxError.
 */
#include "font.h"
#include <sys/stat.h>
#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ot.h>
#include <hb.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <unordered_map>
#include "gfxtypes.h"

namespace qmt::gfx {

using rtl::UString;
using rtl::UStringView;

// The unsized face: the font bytes, the FreeType face cairo draws with and the
// HarfBuzz face that shapes. FreeType is used only at creation and by cairo
// (which locks the face itself); shaping and metrics go through HarfBuzz.
struct TFontFace {
    // The sfnt bytes HarfBuzz reads. For WOFF input this is the rebuilt font, not the packed bytes
    // that FreeType keeps using.
    hb_blob_t* Blob = nullptr;
    hb_face_t* HbFace = nullptr;
    cairo_font_face_t* Cairo = nullptr;
    UString Family;
    int32_t Weight = 400;
    bool Italic = false;
    // Which code points below U+0300 the face has a glyph for, read once from
    // its character map: shaping asks for every character it segments.
    static constexpr uint32_t kLowChars = 0x300;
    // One bit per code point in 768 / 64 = 12 words. 'A' (65) is bit 1 of word 1.
    uint64_t LowChars[kLowChars / 64] = {};
    // Each handle is reference counted, so cairo may keep its font face beyond this point. If this
    // is the last reference, the callback set in MakeFace runs and takes Lock(), so the last owner
    // of a face must not let go of it while holding that lock.
    ~TFontFace() {
        if (Cairo) cairo_font_face_destroy(Cairo);
        if (HbFace) hb_face_destroy(HbFace);
        if (Blob) hb_blob_destroy(Blob);
    }
};

namespace {

constexpr size_t kMaxFontBytes = 64u << 20;
// Caches bounded by this are emptied whole when full rather than trimmed entry by entry. Matches
// and Fallbacks allow four times as many.
constexpr size_t kMaxCachedFonts = 4096;

// The lower-cased UTF-8 form under which family names are compared. The private families, the
// aliases and the start of CacheKey all rely on the same folding.
std::string Lower8(UStringView s) {
    std::string r = rtl::Utf16ToUtf8(rtl::LowerCase(s));
    return r;
}

// Everything below is guarded by this one lock: fontconfig queries, FreeType's
// library object and the caches.
std::mutex& Lock() {
    static std::mutex m;
    return m;
}

FT_Library Library() {
    // If FreeType fails to start, the exception leaves the static uninitialised, so the next call
    // tries again.
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) throw EGfxError("FreeType cannot start");
        return l;
    }();
    return lib;
}

// cairo tells user data apart by the address of the key, so the contents do not matter but there
// must be just this one object.
const cairo_user_data_key_t kFtKey{};

// What has to be released when cairo drops its font face. FreeType does not copy memory fonts, so
// Blob must outlive Face.
struct TFtOwner {
    FT_Face Face;
    hb_blob_t* Blob;  // the bytes FreeType reads from
};

// The casts to uint8_t stop bytes of 0x80 and above from being sign-extended where char is signed.
// The bytes 01 90 give 400.
uint16_t Be16(const char* p) { return uint16_t((uint8_t(p[0]) << 8) | uint8_t(p[1])); }
uint32_t Be32(const char* p) { return (uint32_t(Be16(p)) << 16) | Be16(p + 2); }

// WOFF and WOFF2 are unpacked by FreeType; HarfBuzz wants a plain sfnt, so the
// tables FreeType read are assembled into one.
hb_blob_t* SfntFromFreeType(FT_Face ft) {
    hb_face_t* builder = hb_face_builder_create();
    for (FT_UInt i = 0;; ++i) {
        FT_ULong tag = 0, len = 0;
        // An error here means the index is past the last table, which is how the loop ends.
        if (FT_Sfnt_Table_Info(ft, i, &tag, &len) != 0) break;
        // Empty, oversized or unreadable tables are left out and the rest are still assembled, so
        // one of them does not fail the whole font.
        if (len == 0 || len > kMaxFontBytes) continue;
        std::vector<FT_Byte> buf(len);
        if (FT_Load_Sfnt_Table(ft, tag, 0, buf.data(), &len) != 0) continue;
        // The bytes are duplicated because buf dies at the end of each pass. The builder holds its
        // own reference to the table, so ours is dropped right after adding it.
        hb_blob_t* t = hb_blob_create(reinterpret_cast<const char*>(buf.data()), unsigned(len), HB_MEMORY_MODE_DUPLICATE,
                                      nullptr, nullptr);
        hb_face_builder_add_table(builder, hb_tag_t(tag), t);
        hb_blob_destroy(t);
    }
    hb_blob_t* r = hb_face_reference_blob(builder);
    hb_face_destroy(builder);
    return r;
}

// Makes a face from font bytes (the blob reference is taken over); null with a reason on failure.
std::shared_ptr<TFontFace> MakeFace(hb_blob_t* blob, unsigned index, std::string& error) {
    // Called with Lock() held, since creating and freeing FreeType faces changes the shared
    // library object. Each path that fails must release blob, and the FreeType face too once it
    // exists.
    unsigned len = 0;
    const char* data = hb_blob_get_data(blob, &len);
    FT_Face ft = nullptr;
    if (len == 0 || len > kMaxFontBytes ||
        FT_New_Memory_Face(Library(), reinterpret_cast<const FT_Byte*>(data), FT_Long(len), FT_Long(index), &ft) != 0) {
        hb_blob_destroy(blob);
        error = "Not a usable font";
        return nullptr;
    }
    if (!FT_IS_SCALABLE(ft)) {
        FT_Done_Face(ft);
        hb_blob_destroy(blob);
        error = "Only scalable fonts are supported";
        return nullptr;
    }
    auto face = std::make_shared<TFontFace>();
    // The first four bytes tell a packed web font from a plain sfnt.
    bool wrapped = len >= 4 && (std::string_view(data, 4) == "wOFF" || std::string_view(data, 4) == "wOF2");
    // A plain font takes a second reference, because the one passed in goes to TFtOwner below and
    // both are released separately.
    face->Blob = wrapped ? SfntFromFreeType(ft) : hb_blob_reference(blob);
    // The upper bits of a FreeType index select a named instance, so only the low 16 bits, the
    // position in a collection, go to HarfBuzz: 0x20001 becomes 1. A rebuilt sfnt holds a single
    // font, hence 0.
    face->HbFace = hb_face_create(face->Blob, wrapped ? 0 : (index & 0xFFFF));
    hb_face_make_immutable(face->HbFace);
    hb_font_t* cmap = hb_font_create(face->HbFace);
    // Glyph 0 is the missing-glyph box, so a character mapped to it counts as absent. HasChar
    // applies the same rule above this range.
    for (uint32_t cp = 0; cp < TFontFace::kLowChars; ++cp) {
        hb_codepoint_t g = 0;
        if (hb_font_get_nominal_glyph(cmap, cp, &g) && g != 0) face->LowChars[cp / 64] |= uint64_t(1) << (cp % 64);
    }
    hb_font_destroy(cmap);
    if (ft->family_name) face->Family = rtl::Utf8ToUtf16(ft->family_name);
    face->Italic = (ft->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
    // The OS/2 weight is used only within 1 to 1000, the range Sanitized allows in requests. A
    // font with class 0 and the bold flag gets 700, without the flag 400.
    face->Weight = os2 && os2->usWeightClass >= 1 && os2->usWeightClass <= 1000 ? os2->usWeightClass
                   : (ft->style_flags & FT_STYLE_FLAG_BOLD)                     ? 700
                                                                               : 400;
    face->Cairo = cairo_ft_font_face_create_for_ft_face(ft, FT_LOAD_NO_HINTING);
    // cairo owns the FreeType face from here and frees it with its last reference.
    auto* owner = new TFtOwner{ft, blob};
    // The callback runs when cairo's last reference goes, possibly on another thread and long
    // after the TFontFace, so it takes the lock itself. The face is closed before its bytes are
    // released.
    if (cairo_font_face_set_user_data(face->Cairo, &kFtKey, owner, [](void* p) {
            auto* o = static_cast<TFtOwner*>(p);
            {
                std::lock_guard g(Lock());
                FT_Done_Face(o->Face);
            }
            hb_blob_destroy(o->Blob);
            delete o;
        }) != CAIRO_STATUS_SUCCESS) {
        // cairo did not take the owner, so the callback will not run and everything is released by
        // hand. That also lets the half-built face be dropped here while the lock is held.
        FT_Done_Face(ft);
        hb_blob_destroy(blob);
        delete owner;
        error = "Cannot create the drawing face";
        return nullptr;
    }
    return face;
}

// Faces registered under one name, in the order they were added. An entry gets its first face as
// soon as it is created, so Faces is not empty.
struct TPrivateFamily {
    UString Name;
    std::vector<std::shared_ptr<TFontFace>> Faces;
};

struct TFontManager {
    // Entries stay here for good, as they do in Private. Emptying the other caches under the lock
    // therefore never drops the last reference to a face, whose release would try to take the same
    // lock again.
    std::map<std::string, std::shared_ptr<TFontFace>> FacesByFile;  // "path#index"
    std::map<std::string, TPrivateFamily> Private;                  // by lower-cased name
    std::unordered_map<std::string, TFontRef> Fonts;                // by description
    // By what decides the choice (the base's description and face), never by
    // the base's address, which a later font may reuse.
    std::map<std::pair<std::string, uint32_t>, TFontRef> Fallbacks;
    // fontconfig's answers, which stay the same while the process runs and
    // each cost a search of the installed fonts: the face for a family, weight,
    // slant and code point (0 for none), whatever the size; whether a family is installed.
    std::map<std::tuple<std::string, int32_t, bool, uint32_t>, std::shared_ptr<TFontFace>> Matches;
    std::map<std::string, bool> Families;
    struct TPatternFree {
        void operator()(FcPattern* p) const { FcPatternDestroy(p); }
    };
    using TPattern = std::unique_ptr<FcPattern, TPatternFree>;
    // The configuration's rules applied to a family, weight and slant.
    std::map<std::tuple<std::string, int32_t, bool>, TPattern> Configured;
};

TFontManager& Manager() {
    static TFontManager m;
    return m;
}

// Windows families and the installed faces that keep their metrics (or come close).
const char* WindowsAlias(const std::string& lowerFamily) {
    // Keys must be lower case, since callers pass the result of Lower8. The match is on the whole
    // name, so "arial narrow" has no alias.
    static const std::map<std::string, const char*> aliases = {
        {"arial", "Liberation Sans"},           {"helvetica", "Liberation Sans"},
        {"times new roman", "Liberation Serif"}, {"times", "Liberation Serif"},
        {"courier new", "Liberation Mono"},     {"courier", "Liberation Mono"},
        {"segoe ui", "DejaVu Sans"},            {"tahoma", "DejaVu Sans"},
        {"verdana", "DejaVu Sans"},             {"consolas", "DejaVu Sans Mono"},
    };
    auto it = aliases.find(lowerFamily);
    return it == aliases.end() ? nullptr : it->second;
}

// Listing returns only fonts that really carry the family, whereas FcFontMatch would offer a
// substitute for an unknown name.
bool QueryFamily(const std::string& family) {
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* set = FcFontList(nullptr, pat, os);
    bool found = set && set->nfont > 0;
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    return found;
}

std::shared_ptr<TFontFace> FaceForFile(const std::string& file, int index) {
    TFontManager& m = Manager();
    // The index is part of the key because one collection file holds several faces.
    std::string key = file + "#" + std::to_string(index);
    auto it = m.FacesByFile.find(key);
    if (it != m.FacesByFile.end()) return it->second;
    hb_blob_t* blob = hb_blob_create_from_file_or_fail(file.c_str());
    std::string error;
    // MakeFace takes over the blob whether it succeeds or not, so there is nothing to release
    // here. The reason for a failure is dropped and callers see only null.
    auto face = blob ? MakeFace(blob, unsigned(index), error) : nullptr;
    m.FacesByFile[key] = face;  // failures are remembered too
    return face;
}

// The pattern of a family, weight and slant as the configuration's rules make
// it, the costly part of a query. The rules look at no character, so the one
// pattern serves the face's own query and every fallback query for a character.
const FcPattern* ConfiguredPattern(const std::string& family, int32_t weight, bool italic) {
    TFontManager& m = Manager();
    auto key = std::make_tuple(family, weight, italic);
    if (auto it = m.Configured.find(key); it != m.Configured.end()) return it->second.get();
    FcPattern* pat = FcPatternCreate();
    // With no family given, the choice is left to fontconfig's defaults.
    if (!family.empty()) FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // fontconfig has its own weight scale, so the 1 to 1000 value is converted: 400 becomes 80 and
    // 700 becomes 200.
    FcPatternAddInteger(pat, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    if (m.Configured.size() >= kMaxCachedFonts) m.Configured.clear();
    return m.Configured.emplace(std::move(key), TFontManager::TPattern(pat)).first->second.get();
}

// fontconfig's best match for the pattern, or null. `charset` asks for a code point.
std::shared_ptr<TFontFace> QueryFace(const std::string& family, int32_t weight, bool italic, uint32_t codePoint) {
    // Works on a copy, because the character set and the defaults added below must not leak into
    // the shared pattern.
    FcPattern* pat = FcPatternDuplicate(ConfiguredPattern(family, weight, italic));
    FcCharSet* cs = nullptr;
    if (codePoint) {
        cs = FcCharSetCreate();
        FcCharSetAddChar(cs, codePoint);
        FcPatternAddCharSet(pat, FC_CHARSET, cs);
    }
    FcDefaultSubstitute(pat);
    std::shared_ptr<TFontFace> face;
    FcResult res;
    if (!codePoint) {
        if (FcPattern* match = FcFontMatch(nullptr, pat, &res)) {
            // The file name belongs to the match, so the face is loaded before the match is
            // destroyed.
            FcChar8* file = nullptr;
            int index = 0;
            if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
                FcPatternGetInteger(match, FC_INDEX, 0, &index);
                face = FaceForFile(reinterpret_cast<const char*>(file), index);
            }
            FcPatternDestroy(match);
        }
    } else if (FcFontSet* set = FcFontSort(nullptr, pat, FcTrue, nullptr, &res)) {
        // The first face in preference order that really covers the character.
        for (int i = 0; i < set->nfont && !face; ++i) {
            FcCharSet* fcs = nullptr;
            FcChar8* file = nullptr;
            int index = 0;
            if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &fcs) != FcResultMatch || !FcCharSetHasChar(fcs, codePoint))
                continue;
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
            FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
            face = FaceForFile(reinterpret_cast<const char*>(file), index);
        }
        FcFontSetDestroy(set);
    }
    if (cs) FcCharSetDestroy(cs);
    FcPatternDestroy(pat);
    return face;
}

bool FcHasFamily(const std::string& family) {
    TFontManager& m = Manager();
    if (auto it = m.Families.find(family); it != m.Families.end()) return it->second;
    const bool found = QueryFamily(family);
    if (m.Families.size() >= kMaxCachedFonts) m.Families.clear();
    m.Families.emplace(family, found);
    return found;
}

// Caches null answers as well, so a character no installed font covers costs one search until the
// cache is emptied.
std::shared_ptr<TFontFace> MatchFace(const std::string& family, int32_t weight, bool italic, uint32_t codePoint) {
    TFontManager& m = Manager();
    auto key = std::make_tuple(family, weight, italic, codePoint);
    if (auto it = m.Matches.find(key); it != m.Matches.end()) return it->second;
    auto face = QueryFace(family, weight, italic, codePoint);
    if (m.Matches.size() >= kMaxCachedFonts * 4) m.Matches.clear();
    m.Matches.emplace(std::move(key), face);
    return face;
}

std::shared_ptr<TFontFace> BestPrivateFace(const TPrivateFamily& fam, int32_t weight, bool italic) {
    std::shared_ptr<TFontFace> best;
    int bestScore = INT32_MAX;
    for (const auto& f : fam.Faces) {
        // A wrong slant costs 10000 and weights differ by at most 999, so slant always outranks
        // weight. For 700 italic, a 400 italic face scores 300 and beats a 700 upright one at
        // 10000. On a tie the face added first stays.
        int score = std::abs(f->Weight - weight) + (f->Italic != italic ? 10000 : 0);
        if (score < bestScore) bestScore = score, best = f;
    }
    return best;
}

TFontDesc Sanitized(const TFontDesc& d) {
    TFontDesc r = d;
    // A size that is infinite or not a number becomes 16, because clamp would let NaN through and
    // the rounding in CacheKey needs a finite value.
    r.SizePx = std::isfinite(d.SizePx) ? std::clamp(d.SizePx, 0.5, 4096.0) : 16;
    r.Weight = std::clamp(d.Weight, 1, 1000);
    return r;
}

// Arial at 12 pixels, weight 400, upright gives "arial|12288|400r". Sizes that round to the same
// 1/1024 pixel share one font. The family must stay first and end with "|", as AddPrivateFontData
// finds stale entries by that prefix.
std::string CacheKey(const TFontDesc& d) {
    return Lower8(d.Family) + "|" + std::to_string(int64_t(std::llround(d.SizePx * 1024))) + "|" +
           std::to_string(d.Weight) + (d.Italic ? "i" : "r");
}

// OS/2, hhea and post fields HarfBuzz does not report, in font units.
struct TTableInfo {
    int32_t AvgWidth = 0, MaxWidth = 0;
    bool Fixed = false;
};
TTableInfo ReadTables(hb_face_t* face) {
    TTableInfo t;
    // A missing table arrives as an empty blob of length 0, so the length checks below leave the
    // defaults in place.
    auto read = [&](hb_tag_t tag, auto fn) {
        hb_blob_t* b = hb_face_reference_table(face, tag);
        unsigned len = 0;
        const char* p = hb_blob_get_data(b, &len);
        fn(p, len);
        hb_blob_destroy(b);
    };
    read(HB_TAG('O', 'S', '/', '2'), [&](const char* p, unsigned n) { if (n >= 4) t.AvgWidth = int16_t(Be16(p + 2)); });
    read(HB_TAG('h', 'h', 'e', 'a'), [&](const char* p, unsigned n) { if (n >= 12) t.MaxWidth = Be16(p + 10); });
    read(HB_TAG('p', 'o', 's', 't'), [&](const char* p, unsigned n) { if (n >= 16) t.Fixed = Be32(p + 12) != 0; });
    return t;
}

}  // namespace

TFont::TFont(std::shared_ptr<TFontFace> face, const TFontDesc& requested) : FFace(std::move(face)), FRequested(requested) {
    // Serials start at 1 and are unique across threads. Relaxed order is enough because nothing
    // but the number itself is shared.
    static std::atomic<uint64_t> serials{0};
    FSerial = serials.fetch_add(1, std::memory_order_relaxed) + 1;
    FHbFont = hb_font_create(FFace->HbFace);
    // Makes HarfBuzz positions come out in units of 1 / kUnitsPerPixel of a pixel, which metric()
    // below turns back into pixels.
    int scale = int(std::lround(requested.SizePx * kUnitsPerPixel));
    hb_font_set_scale(FHbFont, scale, scale);
    hb_font_make_immutable(FHbFont);
    const double k = 1.0 / kUnitsPerPixel;
    auto metric = [&](hb_ot_metrics_tag_t tag) {
        hb_position_t v = 0;
        hb_ot_metrics_get_position_with_fallback(FHbFont, tag, &v);
        return v * k;
    };
    FMetrics.Ascent = metric(HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER);
    // Font coordinates point up, so descender, underline and strikeout offsets change sign to
    // become distances downwards. A descender of -3 gives a Descent of 3.
    FMetrics.Descent = -metric(HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER);
    FMetrics.LineGap = metric(HB_OT_METRICS_TAG_HORIZONTAL_LINE_GAP);
    FMetrics.UnderlinePosition = -metric(HB_OT_METRICS_TAG_UNDERLINE_OFFSET);
    FMetrics.UnderlineThickness = metric(HB_OT_METRICS_TAG_UNDERLINE_SIZE);
    FMetrics.StrikeoutPosition = -metric(HB_OT_METRICS_TAG_STRIKEOUT_OFFSET);
    FMetrics.StrikeoutThickness = metric(HB_OT_METRICS_TAG_STRIKEOUT_SIZE);
    FMetrics.XHeight = metric(HB_OT_METRICS_TAG_X_HEIGHT);
    FMetrics.CapHeight = metric(HB_OT_METRICS_TAG_CAP_HEIGHT);
    FMetrics.WinAscent = metric(HB_OT_METRICS_TAG_HORIZONTAL_CLIPPING_ASCENT);
    FMetrics.WinDescent = metric(HB_OT_METRICS_TAG_HORIZONTAL_CLIPPING_DESCENT);  // positive below
    // Fonts without usable clipping metrics fall back to the ordinary ascent and descent, so that
    // these heights are not zero merely because the table lacks them.
    if (!(FMetrics.WinAscent + FMetrics.WinDescent > 0)) {
        FMetrics.WinAscent = FMetrics.Ascent;
        FMetrics.WinDescent = FMetrics.Descent;
    }
    // What the ordinary line spacing has beyond the clipping height, and not below zero. Ascent
    // 10, descent 3 and gap 2 against 11 + 3 leave 1.
    FMetrics.WinLineGap = std::max(0.0, FMetrics.Ascent + FMetrics.Descent + FMetrics.LineGap - FMetrics.WinAscent -
                                            FMetrics.WinDescent);
    TTableInfo t = ReadTables(FFace->HbFace);
    // Pixels per font unit. With 2048 units per em at 16 pixels, a width of 1024 becomes 8. The
    // lower bound of 1 guards the division.
    double perUnit = requested.SizePx / std::max(1u, hb_face_get_upem(FFace->HbFace));
    FMetrics.AvgCharWidth = t.AvgWidth * perUnit;
    FMetrics.MaxCharWidth = t.MaxWidth * perUnit;
    FMetrics.FixedPitch = t.Fixed;
}

TFont::~TFont() { hb_font_destroy(FHbFont); }

const UString& TFont::FaceFamily() const { return FFace->Family; }
int32_t TFont::FaceWeight() const { return FFace->Weight; }
bool TFont::FaceItalic() const { return FFace->Italic; }
cairo_font_face_t* TFont::CairoFace() const { return FFace->Cairo; }

bool TFont::HasChar(uint32_t cp) const {
    if (cp < TFontFace::kLowChars) return (FFace->LowChars[cp / 64] >> (cp % 64)) & 1;
    hb_codepoint_t g = 0;
    return hb_font_get_nominal_glyph(FHbFont, cp, &g) && g != 0;
}

// Private families win over installed ones of the same name. An alias replaces the requested name
// only when its family is installed, otherwise fontconfig gets the original name and may pick a
// substitute itself.
static std::shared_ptr<TFontFace> ResolveFace(const TFontDesc& d) {
    TFontManager& m = Manager();
    std::string lower = Lower8(d.Family);
    auto pf = m.Private.find(lower);
    if (pf != m.Private.end()) return BestPrivateFace(pf->second, d.Weight, d.Italic);
    std::string family = rtl::Utf16ToUtf8(d.Family);
    if (const char* alias = WindowsAlias(lower); alias && FcHasFamily(alias)) family = alias;
    auto face = MatchFace(family, d.Weight, d.Italic, 0);
    if (!face) face = MatchFace("sans-serif", d.Weight, d.Italic, 0);
    // FindFont's lock guard releases the lock as this unwinds, and nothing has been cached yet.
    if (!face) throw EGfxError("No usable font is installed");
    return face;
}

TFontRef FindFont(const TFontDesc& desc) {
    // Sanitising comes before the key, so that all out-of-range requests that end up equal share
    // one entry.
    TFontDesc d = Sanitized(desc);
    std::string key = CacheKey(d);
    std::lock_guard g(Lock());
    TFontManager& m = Manager();
    auto it = m.Fonts.find(key);
    if (it != m.Fonts.end()) return it->second;
    auto font = std::make_shared<const TFont>(ResolveFace(d), d);
    if (m.Fonts.size() >= kMaxCachedFonts) m.Fonts.clear();  // holders keep their fonts alive
    m.Fonts.emplace(key, font);
    return font;
}

TFontRef FindFallbackFont(const TFont& base, uint32_t cp) {
    // The key begins with the text identifying the base, so its entries lie side by side in the
    // map, ordered by code point. The loop below depends on that. If U+03B1 was resolved earlier,
    // U+03B2 is tried on the same font before fontconfig is asked.
    auto key = std::make_pair(CacheKey(base.Requested()) + "|" + rtl::Utf16ToUtf8(base.FaceFamily()), cp);
    std::lock_guard g(Lock());
    TFontManager& m = Manager();
    auto it = m.Fallbacks.find(key);
    if (it != m.Fallbacks.end()) return it->second;
    TFontRef result;
    // Faces already chosen as fallbacks for this font come first, so that a
    // run of one script stays in one face.
    for (auto f = m.Fallbacks.lower_bound({key.first, 0}); f != m.Fallbacks.end() && f->first.first == key.first; ++f)
        if (f->second && f->second->HasChar(cp)) { result = f->second; break; }
    if (!result) {
        auto face = MatchFace(rtl::Utf16ToUtf8(base.FaceFamily()), base.Requested().Weight, base.Requested().Italic, cp);
        if (face) result = std::make_shared<const TFont>(face, base.Requested());
        // The font's own character map has the last word over the coverage fontconfig reported. A
        // null result is stored too, so the miss is not searched again.
        if (result && !result->HasChar(cp)) result = nullptr;
    }
    if (m.Fallbacks.size() >= kMaxCachedFonts * 4) m.Fallbacks.clear();
    m.Fallbacks.emplace(key, result);
    return result;
}

// An aliased name counts as existing when its replacement is installed, which mirrors the choice
// ResolveFace makes.
bool FontFamilyExists(UStringView family) {
    std::string lower = Lower8(family);
    if (lower.empty()) return false;
    std::lock_guard g(Lock());
    if (Manager().Private.count(lower)) return true;
    if (const char* alias = WindowsAlias(lower); alias && FcHasFamily(alias)) return true;
    return FcHasFamily(rtl::Utf16ToUtf8(family));
}

std::vector<UString> FontFamilies() {
    std::lock_guard g(Lock());
    std::set<std::string> seen;
    std::vector<UString> out;
    auto add = [&](const UString& name) {
        // Names differing only in case are listed once, in the spelling seen first. Private
        // families are added before the installed ones, so their spelling wins.
        if (seen.insert(Lower8(name)).second) out.push_back(name);
    };
    for (const auto& [k, f] : Manager().Private) add(f.Name);
    // An empty pattern matches every installed font.
    FcPattern* pat = FcPatternCreate();
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
    if (FcFontSet* set = FcFontList(nullptr, pat, os)) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* name = nullptr;
            if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &name) == FcResultMatch)
                add(rtl::Utf8ToUtf16(reinterpret_cast<const char*>(name)));
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    std::sort(out.begin(), out.end(), [](const UString& a, const UString& b) { return rtl::CompareText(a, b) < 0; });
    return out;
}

bool AddPrivateFontData(std::vector<uint8_t> data, UStringView family, std::string* error) {
    std::string why;
    if (family.empty()) why = "A family name is required";
    else if (data.empty() || data.size() > kMaxFontBytes) why = "Font data is empty or too large";
    if (!why.empty()) {
        if (error) *error = why;
        return false;
    }
    // The blob refers to these bytes without copying them, so the vector moves to the heap and is
    // deleted with the blob's last reference, even if MakeFace refuses the font.
    auto* bytes = new std::vector<uint8_t>(std::move(data));
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes->data()), unsigned(bytes->size()),
                                     HB_MEMORY_MODE_READONLY, bytes,
                                     [](void* p) { delete static_cast<std::vector<uint8_t>*>(p); });
    std::lock_guard g(Lock());
    auto face = MakeFace(blob, 0, why);
    if (!face) {
        if (error) *error = why;
        return false;
    }
    // The caller's name replaces the one inside the font, so FaceFamily reports the name it was
    // registered under.
    face->Family = UString(family);
    TFontManager& m = Manager();
    std::string lower = Lower8(family);
    // Adding to a family that already exists appends another face, for instance its bold, and
    // BestPrivateFace then chooses among them.
    TPrivateFamily& fam = m.Private[lower];
    fam.Name = UString(family);
    fam.Faces.push_back(face);
    // Fonts looked up before under this name must now find the new face.
    for (auto it = m.Fonts.begin(); it != m.Fonts.end();)
        it = it->first.compare(0, lower.size() + 1, lower + "|") == 0 ? m.Fonts.erase(it) : std::next(it);
    return true;
}

UString FontDataFamily(const std::vector<uint8_t>& data) {
    if (data.empty() || data.size() > kMaxFontBytes) return UString();
    std::lock_guard g(Lock());
    FT_Face ft = nullptr;
    if (FT_New_Memory_Face(Library(), data.data(), FT_Long(data.size()), 0, &ft) != 0) return UString();
    // The name belongs to the FreeType face, so it is converted before the face is closed. Fonts
    // that are not scalable give an empty name, as MakeFace would refuse them.
    UString family = ft->family_name && FT_IS_SCALABLE(ft) ? rtl::Utf8ToUtf16(ft->family_name) : UString();
    FT_Done_Face(ft);
    return family;
}

bool ReadFontFile(const std::string& fileName, std::vector<uint8_t>& data, size_t maxBytes) {
    // Cleared first, so that data is empty whenever false is returned.
    data.clear();
    struct stat st {};
    // Only regular files within the limit are opened, which keeps out directories, pipes and
    // devices and bounds the allocation below.
    if (fileName.empty() || ::stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        uint64_t(st.st_size) > maxBytes)
        return false;
    std::ifstream in(fileName, std::ios::binary);
    data.resize(size_t(st.st_size));
    // If the file shrank after its size was taken, the read comes up short and the partial data is
    // discarded.
    if (!in.read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size()))) data.clear();
    return !data.empty();
}

bool AddPrivateFontFile(const std::string& fileName, UStringView family, std::string* error) {
    std::ifstream in(fileName, std::ios::binary);
    std::vector<uint8_t> data;
    if (in) {
        in.seekg(0, std::ios::end);
        auto size = in.tellg();
        // A failed tellg gives -1 and is rejected here too. The size is checked before resizing,
        // so an oversized file is not loaded; it reports the same error as an unreadable one.
        if (size > 0 && size_t(size) <= kMaxFontBytes) {
            data.resize(size_t(size));
            in.seekg(0);
            in.read(reinterpret_cast<char*>(data.data()), size);
            if (!in) data.clear();
        }
    }
    if (data.empty()) {
        if (error) *error = "Cannot read font file " + fileName;
        return false;
    }
    return AddPrivateFontData(std::move(data), family, error);
}

}  // namespace qmt::gfx
