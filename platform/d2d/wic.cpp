// The imaging API on the raster engine's codecs: stream adapters, decoders
// with their frames and metadata, converters and bitmaps.
#include <algorithm>
#include <cstring>
#include "d2d.h"
#include "gfx/codecs.h"

namespace qmt::d2d {

const GUID GUID_ContainerFormatPng{0x1b7cfaf4, 0x713f, 0x473c, {0xbb, 0xcd, 0x61, 0x37, 0x42, 0x5f, 0xae, 0xaf}};
const GUID GUID_ContainerFormatJpeg{0x19e4a5aa, 0x5662, 0x4fc5, {0xa0, 0xc0, 0x17, 0x58, 0x02, 0x8e, 0x10, 0x57}};
const GUID GUID_ContainerFormatGif{0x1f8a5601, 0x7d4d, 0x4cbd, {0x9c, 0x82, 0x1b, 0xc8, 0xd4, 0xee, 0xb9, 0xa5}};
const GUID GUID_ContainerFormatBmp{0x0af1d87e, 0xfcfe, 0x4188, {0xbd, 0xeb, 0xa7, 0x90, 0x64, 0x71, 0xcb, 0xe3}};
const GUID GUID_ContainerFormatIco{0xa3a860c4, 0x338f, 0x4c17, {0x91, 0x9a, 0xfb, 0xa4, 0xb5, 0x62, 0x8f, 0x21}};
const GUID GUID_WICPixelFormat32bppPBGRA{0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x10}};
const GUID CLSID_WICImagingFactory{0xcacaf262, 0x9370, 0x4615, {0xa1, 0x3b, 0x9f, 0x55, 0x39, 0xda, 0x4c, 0x0a}};

namespace {
// Encoded images larger than this are not read.
constexpr size_t kMaxEncodedBytes = size_t(256) << 20;
}  // namespace

// --- stream adapters

TStreamAdapter::TStreamAdapter(rtl::TStream* stream, bool owning) : FStream(stream), FOwning(owning) {}

// Only an owning adapter deletes its stream. Otherwise the caller keeps ownership and must keep
// the stream alive for as long as the adapter is in use.
TStreamAdapter::~TStreamAdapter() {
    if (FOwning) delete FStream;
}

// The count is capped at INT32_MAX because the stream takes a signed length, and a negative result
// is reported as zero bytes. A short read gives S_FALSE, which still passes SUCCEEDED, so callers
// have to look at the returned byte count. A null buffer is accepted only together with a count of
// zero.
HRESULT TStreamAdapter::Read(void* buffer, UINT32 count, UINT32* read) {
    if (!FStream || (!buffer && count)) return E_POINTER;
    const int32_t n = FStream->Read(buffer, int32_t(std::min<UINT32>(count, INT32_MAX)));
    if (read) *read = UINT32(std::max(0, n));
    return UINT32(std::max(0, n)) == count ? S_OK : S_FALSE;
}

// Any origin other than current or end is taken as the beginning. On a negative position
// newPosition is left as it was.
HRESULT TStreamAdapter::Seek(int64_t move, STREAM_SEEK origin, UINT64* newPosition) {
    if (!FStream) return E_POINTER;
    const rtl::TSeekOrigin o = origin == STREAM_SEEK_CUR ? rtl::soCurrent
                               : origin == STREAM_SEEK_END ? rtl::soEnd
                                                           : rtl::soBeginning;
    const int64_t p = FStream->Seek(move, o);
    if (p < 0) return E_FAIL;
    if (newPosition) *newPosition = UINT64(p);
    return S_OK;
}

// Only the type and the size are filled in; the other fields of stat keep whatever the caller put
// there. A negative stream size is reported as 0.
HRESULT TStreamAdapter::Stat(STATSTG& stat, uint32_t) {
    if (!FStream) return E_POINTER;
    stat.type = 2;  // a stream
    stat.cbSize = UINT64(std::max<int64_t>(0, FStream->Size()));
    return S_OK;
}

// --- sources

HRESULT IWICBitmapSource::GetSize(UINT32& width, UINT32& height) const {
    const auto p = Pixels();
    if (!p) return WINCODEC_ERR_BADIMAGE;
    width = UINT32(p->Width());
    height = UINT32(p->Height());
    return S_OK;
}

// Rows are copied one by one at 4 bytes a pixel, so the destination stride may be wider than the
// picture. The buffer must hold stride times height, padding of the last row included: a 10 by 4
// picture with stride 48 needs 192 bytes, though its last pixel ends at 184. The product is taken
// in 64 bits so that it cannot wrap past the check.
HRESULT IWICBitmapSource::CopyPixels(const void*, UINT32 stride, UINT32 bufferSize, uint8_t* buffer) const {
    const auto p = Pixels();
    if (!p) return WINCODEC_ERR_BADIMAGE;
    const uint64_t row = uint64_t(p->Width()) * 4;
    if (!buffer || stride < row || uint64_t(stride) * uint64_t(p->Height()) > bufferSize) return E_INVALIDARG;
    for (int32_t y = 0; y < p->Height(); ++y) std::memcpy(buffer + size_t(y) * stride, p->Row(y), size_t(row));
    return S_OK;
}

// The value is cleared first, so a caller never sees an old one after a failed lookup. Names must
// match exactly, and every hit is returned as an unsigned 16-bit number.
HRESULT IWICMetadataQueryReader::GetMetadataByName(const rtl::UString& name, PROPVARIANT& value) const {
    value = {};
    for (const auto& [n, v] : Values)
        if (n == name) {
            value.vt = VT_UI2;
            value.uiVal = v;
            return S_OK;
        }
    return WINCODEC_ERR_PROPERTYNOTFOUND;
}

// GetFrame attaches metadata to GIF frames only. For other formats the reader comes back null with
// the not-found code.
HRESULT IWICBitmapFrameDecode::GetMetadataQueryReader(rtl::RefPtr<IWICMetadataQueryReader>& reader) const {
    reader = FMetadata;
    return reader ? S_OK : WINCODEC_ERR_PROPERTYNOTFOUND;
}

// No pixels are converted here: only premultiplied 32-bit BGRA is accepted, and the source is
// merely remembered. Both checks come before the assignment, so a refused call leaves an earlier
// source in place.
HRESULT IWICFormatConverter::Initialize(IWICBitmapSource* source, const GUID& format, WICBitmapDitherType, void*,
                                        double, WICBitmapPaletteType) {
    if (!source) return E_INVALIDARG;
    if (!(format == GUID_WICPixelFormat32bppPBGRA)) return WINCODEC_ERR_COMPONENTNOTFOUND;
    Source = source;
    return S_OK;
}

// Hands on the source's shared surface without copying it. Before Initialize the result is null,
// which GetSize and CopyPixels turn into a bad-image error.
std::shared_ptr<const gfx::TImageSurface> IWICFormatConverter::Pixels() const {
    return Source ? Source->Pixels() : nullptr;
}

// --- decoders

HRESULT IWICBitmapDecoder::GetContainerFormat(GUID& format) const {
    switch (Format) {
        case gfx::ifPng: format = GUID_ContainerFormatPng; break;
        case gfx::ifJpeg: format = GUID_ContainerFormatJpeg; break;
        case gfx::ifGif: format = GUID_ContainerFormatGif; break;
        case gfx::ifBmp: format = GUID_ContainerFormatBmp; break;
        case gfx::ifIco: format = GUID_ContainerFormatIco; break;
        default: return WINCODEC_ERR_COMPONENTNOTFOUND;
    }
    return S_OK;
}

// Decodes on first use and remembers the outcome, so a bad image is not decoded again on each
// call. FResult is written only on failure, so it has to start out as a success code.
HRESULT IWICBitmapDecoder::Decode() {
    if (FDecoded) return FResult;
    FDecoded = true;
    try {
        FImage = gfx::DecodeImage(Data);
        if (FImage.Frames.empty()) FResult = WINCODEC_ERR_BADIMAGE;
    } catch (const gfx::EGfxError&) {
        FResult = WINCODEC_ERR_BADIMAGE;
    }
    // The surfaces move into shared pointers that frame objects can hold. The entries of
    // FImage.Frames stay behind under the same indexes, because GetFrame still reads delay and
    // disposal from them.
    if (SUCCEEDED(FResult))
        for (gfx::TImageFrame& f : FImage.Frames) FFrames.push_back(std::shared_ptr<const gfx::TImageSurface>(std::move(f.Image)));
    return FResult;
}

HRESULT IWICBitmapDecoder::GetFrameCount(UINT32& count) {
    count = 0;
    const HRESULT hr = Decode();
    if (FAILED(hr)) return hr;
    count = UINT32(FFrames.size());
    return S_OK;
}

HRESULT IWICBitmapDecoder::GetFrame(UINT32 index, rtl::RefPtr<IWICBitmapFrameDecode>& frame) {
    frame.reset();
    const HRESULT hr = Decode();
    if (FAILED(hr)) return hr;
    if (index >= FFrames.size()) return WINCODEC_ERR_FRAMEMISSING;
    rtl::RefPtr<IWICBitmapFrameDecode> f(new IWICBitmapFrameDecode);
    // The frame shares the surface, so its pixels outlive the decoder.
    f->FPixels = FFrames[index];
    if (Format == gfx::ifGif) {
        // The codec composes every frame over the earlier ones as the file's
        // disposal says: each frame is the whole picture.
        const gfx::TImageFrame& src = FImage.Frames[index];
        rtl::RefPtr<IWICMetadataQueryReader> m(new IWICMetadataQueryReader);
        // GIF counts delays in hundredths of a second, hence the division: 100 ms becomes 10, and
        // 5 ms becomes 0. The clamp keeps the number within the 16 bits a metadata value has.
        m->Values = {{u"/imgdesc/Left", 0},
                     {u"/imgdesc/Top", 0},
                     {u"/imgdesc/Width", uint16_t(f->FPixels->Width())},
                     {u"/imgdesc/Height", uint16_t(f->FPixels->Height())},
                     {u"/grctlext/Delay", uint16_t(std::clamp(src.DelayMs / 10, 0, 65535))},
                     {u"/grctlext/Disposal", uint16_t(src.Disposal)}};
        f->FMetadata = m;
    }
    frame = f;
    return S_OK;
}

// Rewinds the stream and reads all of it into memory, so the decoder does not need the stream
// afterwards. Only the format is sniffed here; damaged image data shows up later, in GetFrameCount
// or GetFrame.
HRESULT IWICImagingFactory::CreateDecoderFromStream(IStream* stream, const GUID*, WICDecodeOptions,
                                                    rtl::RefPtr<IWICBitmapDecoder>& decoder) {
    decoder.reset();
    if (!stream) return E_INVALIDARG;
    std::vector<uint8_t> data;
    if (FAILED(stream->Seek(0, STREAM_SEEK_SET, nullptr))) return E_FAIL;
    uint8_t chunk[65536];
    for (;;) {
        UINT32 n = 0;
        // The loop goes by the byte count, not the result code, because a short read is no error.
        // Setting n to zero beforehand ends the loop if Read returns without storing a count.
        stream->Read(chunk, sizeof chunk, &n);
        if (n == 0) break;
        // Tested before the append, so the buffer never grows past the limit; a file of exactly
        // 256 MiB still passes.
        if (data.size() + n > kMaxEncodedBytes) return WINCODEC_ERR_BADIMAGE;
        data.insert(data.end(), chunk, chunk + n);
    }
    const gfx::TImageFormat format = gfx::SniffImageFormat(data);
    if (format == gfx::ifUnknown) return WINCODEC_ERR_COMPONENTNOTFOUND;
    rtl::RefPtr<IWICBitmapDecoder> d(new IWICBitmapDecoder);
    d->Data = std::move(data);
    d->Format = format;
    decoder = d;
    return S_OK;
}

HRESULT IWICImagingFactory::CreateFormatConverter(rtl::RefPtr<IWICFormatConverter>& converter) {
    converter = new IWICFormatConverter;
    return S_OK;
}

// Shares the surface the source has at this moment instead of copying it. The bitmap keeps no link
// to the source itself.
HRESULT IWICImagingFactory::CreateBitmapFromSource(IWICBitmapSource* source, WICBitmapCreateCacheOption,
                                                   rtl::RefPtr<IWICBitmap>& bitmap) {
    bitmap.reset();
    if (!source) return E_INVALIDARG;
    auto pixels = source->Pixels();
    if (!pixels) return WINCODEC_ERR_BADIMAGE;
    rtl::RefPtr<IWICBitmap> b(new IWICBitmap);
    b->FPixels = std::move(pixels);
    bitmap = b;
    return S_OK;
}

HRESULT CoCreateInstance(const GUID& clsid, rtl::RefPtr<IUnknown>& object) {
    object.reset();
    if (!(clsid == CLSID_WICImagingFactory)) return HRESULT(0x80040154u);  // class not registered
    object = new IWICImagingFactory;
    return S_OK;
}

HRESULT CreateBitmapFromWicBitmap(ID2D1RenderTarget* target, IWICBitmapSource* source,
                                  rtl::RefPtr<ID2D1Bitmap>& bitmap) {
    bitmap.reset();
    if (!target || !source) return E_INVALIDARG;
    const auto pixels = source->Pixels();
    if (!pixels) return WINCODEC_ERR_BADIMAGE;
    // The surface from Pixels() is const and may be shared with frames and converters, so the
    // drawing bitmap gets a copy of its own.
    bitmap = new ID2D1Bitmap(pixels->Clone(), D2D1_ALPHA_MODE_PREMULTIPLIED);
    return S_OK;
}

}  // namespace qmt::d2d
