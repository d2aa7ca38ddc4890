// The document's image lookup and its cache.
#include <filesystem>
#include <system_error>
#include "htmldraw.h"
#include "htmldraw/internal.h"
#include "htutils.h"
#include "rtl/files.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

// Larger files are no images a decoder would take.
constexpr uintmax_t HtMaxImageFileSize = uintmax_t(256) << 20;

// The local file an image URL names, or empty when it names none.
UString ImageFileName(const UString& Url) {
    UString name = Url;
    if (name.size() >= 7 && LowerCase(name.substr(0, 7)) == u"file://")
        name = name.substr(7);
    else if (HtHasScheme(name))
        return UString();
    if (name.empty()) return name;
    if (name[0] == u'/') return name;
    UString dir = ExtractFilePath(ProgramFileName());
    if (!dir.empty() && dir.back() != u'/') dir += u'/';
    return dir + name;
}

// The bytes of a regular file within the size cap; devices, pipes and
// folders give nothing, so that reading never blocks.
std::vector<uint8_t> ReadImageFile(const UString& FileName) {
    std::error_code ec;
    const std::filesystem::path p(Utf16ToUtf8(FileName));
    if (!std::filesystem::is_regular_file(p, ec) || ec) return {};
    const uintmax_t size = std::filesystem::file_size(p, ec);
    if (ec || size == 0 || size > HtMaxImageFileSize) return {};
    return THtDocument::ImageFiletoBytes(FileName);
}

// An image of the bytes; one a decoder fails on stays unloaded, so that the
// document paints the rest.
THtImage* CreateImageOf(const THtImageClass* Class, const std::vector<uint8_t>& Bytes) {
    try {
        return Class->Create(Bytes);
    } catch (const rtl::Exception&) {
        return Class->Create();
    }
}

}  // namespace

bool HtHasScheme(const UString& Url) {
    const size_t colon = Url.find(u':');
    if (colon == UString::npos || colon < 2) return false;
    for (size_t i = 0; i < colon; ++i) {
        const UChar c = Url[i];
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                        (i > 0 && ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.'));
        if (!ok) return false;
    }
    return true;
}

THtImage* THtDocument::GetImage(const UString& Url, TElement* Element) {
    if (!ImageCache) ImageCache = std::make_unique<THtImages>();
    const THtImageClass* imageClass = fCanvasClass->ImageClass();
    auto cache = [this](const UString& Key, THtImage* Image) {
        ImageCache->AddObject(Key, Image);
        return Image;
    };
    auto loaded = [](THtImage* Image) {
        if (Image) Image->State = hisLoaded;
        return Image;
    };
    if (Url.starts_with(u"data:")) {
        const size_t comma = Url.find(u',');
        UString payload = comma == UString::npos ? UString() : Url.substr(comma + 1);
        if (payload.starts_with(u"base64,")) payload.erase(0, 7);
        // The whole payload is the key: equal checksums never share an image.
        const UString key = IntToStr(int64_t(CalcStrCRC32(payload))) + u":" + payload;
        int32_t i = 0;
        if (ImageCache->Find(key, i)) return static_cast<THtImage*>(ImageCache->Objects(i));
        THtImage* img = payload.starts_with(u"<svg") ? imageClass->Create(payload)
                                                     : CreateImageOf(imageClass, Base64DecodetoBytes(payload));
        return cache(key, loaded(img));
    }
    {
        int32_t i = 0;
        if (ImageCache->Find(Url, i)) return static_cast<THtImage*>(ImageCache->Objects(i));
    }
    {
        std::vector<uint8_t> bytes;
        if (HtGlobal()->GetImage(Url, bytes) && !bytes.empty()) return cache(Url, loaded(CreateImageOf(imageClass, bytes)));
    }
    if (BackgroundImageLoading) {
        THtImage* img = imageClass->Create();
        img->State = hisLoading;
        cache(Url, img);
        HtGlobal()->LoadImage(this, Url, img);
        return img;
    }
    if (OnGetImageObject)
        if (THtImage* img = OnGetImageObject(this, Url, Element)) return cache(Url, img);
    if (!OnGetImage || Url.find(u".svg") != UString::npos) {
        if (!OnGetUrl) {
            const UString file = ImageFileName(Url);
            // A remote document reaches local files only when allowed to.
            if (file.empty() || !AllowsURL(u"file://" + file)) return nullptr;
            const std::vector<uint8_t> bytes = ReadImageFile(file);
            if (bytes.empty()) return nullptr;
            try {
                return cache(Url, loaded(CreateImageOf(imageClass, bytes)));
            } catch (const Exception&) {
                return nullptr;
            }
        }
    } else {
        const std::vector<uint8_t> bytes = OnGetImage(this, Url, Element);
        if (!bytes.empty()) return cache(Url, loaded(CreateImageOf(imageClass, bytes)));
    }
    const UString text = GetURL(Url, Element);
    if (!text.empty()) return cache(Url, loaded(imageClass->Create(text)));
    cache(Url, nullptr);
    return nullptr;
}

void THtDocument::ResetImageCache() {
    if (!ImageCache) return;
    // Backgrounds keep no pointers into the freed cache.
    std::vector<TElement*> pending{this};
    while (!pending.empty()) {
        TElement* e = pending.back();
        pending.pop_back();
        if (TElementStyle* s = e->StyleShared() ? nullptr : e->Style())
            if (s->fBackground) {
                s->fBackground->HI = s->fBackground->OldHI = nullptr;
                s->fBackground->fImage.clear();
            }
        for (int32_t i = 0; i < e->Count(); ++i)
            if (TElement* c = AsElement(e->GetNode(i))) pending.push_back(c);
    }
    ImageCache = std::make_unique<THtImages>();
}

// Shared images belong to their suppliers: the cache lets go of them without freeing them.
void THtDocument::ClearSharedImages() { ResetImageCache(); }

}  // namespace qmt
