// What the host offers, devices, factories, swap chains and the matrix helpers.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include "d2d.h"

namespace qmt::d2d {

// Implements the creation side of Direct3D 11, DXGI and Direct2D over gfx surfaces and paths, with
// HostOptions deciding which devices and factories are on offer. Control runs from
// D3D11CreateDevice through IDXGIDevice and its adapter to an IDXGIFactory1, whose swap chain
// holds one pixel buffer: GetBuffer hands it out for drawing and Present copies it to the window's
// surface. The Direct2D side runs from D2D1CreateFactory to devices, contexts, geometries and
// stroke styles, which are linked back to their factory. Windows are reached only through
// WindowHooks, so Present fails until a surface hook is set.
const GUID IID_ID2D1Factory{0x06152247, 0x6f50, 0x465a, {0x92, 0x45, 0x11, 0x8b, 0xfd, 0x3b, 0x60, 0x07}};
const GUID IID_ID2D1Factory1{0xbb12d362, 0xdaee, 0x4b9a, {0xaa, 0x1d, 0x14, 0xba, 0x40, 0x1c, 0xfa, 0x1f}};
const GUID IID_IDXGIFactory1{0x770aae78, 0xf26f, 0x4dba, {0xa8, 0x29, 0x25, 0x3c, 0x83, 0xd1, 0xb3, 0x87}};
const GUID IID_IDWriteFactory{0xb859ee5a, 0xd838, 0x4b5b, {0xa2, 0xe8, 0x1a, 0xdc, 0x7d, 0x93, 0xdb, 0x48}};
const GUID CLSID_D2D1Shadow{0xC67EA361, 0x1863, 0x4e69, {0x89, 0xDB, 0x69, 0x5D, 0x3E, 0x9A, 0x5B, 0x6B}};
const GUID CLSID_D2D1GaussianBlur{0x1feb6d69, 0x2fe6, 0x4ac9, {0x8c, 0x58, 0x1d, 0x7f, 0x93, 0xe7, 0xa6, 0xa5}};
const GUID CLSID_D2D1Composite{0x48fc9f51, 0xf6ac, 0x48f1, {0x8b, 0x58, 0x3b, 0x28, 0xac, 0x46, 0xf7, 0x6d}};

namespace {

// What the environment's QMT_D2D_HOST switches off: a comma-separated list of
// "nohardware", "nowarp", "nofactory1", "nodirectwrite" and "version=MAJOR.MINOR".
THostOptions OptionsFromEnvironment() {
    THostOptions o;
    const char* env = std::getenv("QMT_D2D_HOST");
    if (!env) return o;
    std::string_view rest(env);
    while (!rest.empty()) {
        // Without a comma, find gives npos and substr takes the whole remainder, which is then
        // emptied to end the loop. "nowarp,version=10.0" gives "nowarp" first and "version=10.0"
        // second. Items must match exactly: a space after a comma makes the item unknown, and
        // unknown items are skipped.
        const size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (item == "nohardware") o.Hardware = false;
        else if (item == "nowarp") o.Warp = false;
        else if (item == "nofactory1") o.Factory1 = false;
        else if (item == "nodirectwrite") o.DirectWrite = false;
        else if (item.starts_with("version=")) {
            unsigned major = 0, minor = 0;
            // The prefix "version=" is 8 characters long. The item is copied to a string because a
            // view has no terminating zero for sscanf to stop at. One number is enough:
            // "version=6" gives 6 and 0, while "version=x" leaves the defaults in place.
            if (std::sscanf(std::string(item.substr(8)).c_str(), "%u.%u", &major, &minor) >= 1)
                o.VersionMajor = major, o.VersionMinor = minor;
        }
    }
    return o;
}

}  // namespace

// The environment is read once, on the first call, so later changes to the variable have no
// effect. The reference is writable, and the creation functions consult it on each call, so a
// changed option applies to the next creation and not to existing objects.
THostOptions& HostOptions() {
    static THostOptions options = OptionsFromEnvironment();
    return options;
}

// One set of hooks for the whole process. The callers below test a hook before they call it, so an
// unset one leads to an ordinary failure result.
TWindowHooks& WindowHooks() {
    static TWindowHooks hooks;
    return hooks;
}

HWND WindowFromDC(gdi::HDC DC) {
    const TWindowHooks& h = WindowHooks();
    return DC && h.WindowFromDC ? h.WindowFromDC(DC) : 0;
}

bool GetClientSize(HWND Wnd, int32_t& Width, int32_t& Height) {
    const TWindowHooks& h = WindowHooks();
    // Zeroed before the hook runs, so a null window or an unset hook yields 0 by 0 together with
    // false.
    Width = Height = 0;
    return Wnd && h.ClientSize && h.ClientSize(Wnd, Width, Height);
}

// --- matrices

D2D1_MATRIX_3X2_F D2D1_MATRIX_3X2_F::Rotation(FLOAT degrees) { return FromGfx(gfx::TMatrix::Rotation(degrees)); }

// Follows Direct2D's row-vector order: the left operand applies first. A scale by 2 multiplied by
// a shift of 10 takes x = 3 to 16, while the opposite order would give 26.
D2D1_MATRIX_3X2_F D2D1_MATRIX_3X2_F::operator*(const D2D1_MATRIX_3X2_F& m) const {
    return FromGfx(ToGfx(*this).Then(ToGfx(m)));
}

bool D2D1_MATRIX_3X2_F::Invert() {
    const gfx::TMatrix g = ToGfx(*this);
    // A matrix without an inverse is left as it was, so the caller still has the original values
    // after false.
    if (!g.IsInvertible()) return false;
    *this = FromGfx(g.Inverted());
    return true;
}

gfx::TMatrix ToGfx(const D2D1_MATRIX_3X2_F& m) { return {m._11, m._12, m._21, m._22, m._31, m._32}; }

// The casts to FLOAT are spelled out because a braced list rejects narrowing conversions.
D2D1_MATRIX_3X2_F FromGfx(const gfx::TMatrix& m) {
    return {FLOAT(m.M11), FLOAT(m.M12), FLOAT(m.M21), FLOAT(m.M22), FLOAT(m.Dx), FLOAT(m.Dy)};
}

// --- Direct3D and DXGI

HRESULT IDXGIDevice::GetAdapter(rtl::RefPtr<IDXGIAdapter>& adapter) const {
    adapter = Adapter;
    return adapter ? S_OK : E_FAIL;
}

HRESULT ID3D11Device::QueryInterface(rtl::RefPtr<IDXGIDevice>& dxgi) const {
    dxgi = Dxgi;
    return dxgi ? S_OK : E_NOINTERFACE;
}

// The factory is made anew for each request, so two calls return different objects. Nothing ties a
// swap chain to the adapter it was reached through.
HRESULT IDXGIAdapter::GetParent(const GUID& iid, rtl::RefPtr<IUnknown>& parent) const {
    parent.reset();
    if (!(iid == IID_IDXGIFactory1)) return E_NOINTERFACE;
    parent = new IDXGIFactory1;
    return S_OK;
}

HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, void*, uint32_t, const uint32_t*,
                          UINT32, UINT32 sdkVersion, rtl::RefPtr<ID3D11Device>& device, uint32_t* featureLevel,
                          rtl::RefPtr<ID3D11DeviceContext>& context) {
    device.reset();
    context.reset();
    const THostOptions& o = HostOptions();
    // Driver types other than hardware and WARP are refused. A caller that tries hardware first
    // and gets DXGI_ERROR_UNSUPPORTED can call again with WARP, since each has its own switch.
    const bool available = (driverType == D3D_DRIVER_TYPE_HARDWARE && o.Hardware) ||
                           (driverType == D3D_DRIVER_TYPE_WARP && o.Warp);
    if (!available) return DXGI_ERROR_UNSUPPORTED;
    if (sdkVersion != D3D11_SDK_VERSION) return E_INVALIDARG;
    rtl::RefPtr<ID3D11Device> d(new ID3D11Device);
    d->DriverType = driverType;
    d->Dxgi = new IDXGIDevice;
    // A caller's adapter is used as it is; otherwise a new one is made. Either way the device has
    // an adapter, which GetAdapter needs to return S_OK.
    d->Dxgi->Adapter = adapter ? rtl::RefPtr<IDXGIAdapter>(adapter) : rtl::RefPtr<IDXGIAdapter>(new IDXGIAdapter);
    device = d;
    context = new ID3D11DeviceContext;
    if (featureLevel) *featureLevel = 0xb000;  // 11.0
    return S_OK;
}

// --- factories and devices

HRESULT D2D1CreateFactory(D2D1_FACTORY_TYPE, const GUID& iid, const void*, rtl::RefPtr<ID2D1Factory>& factory) {
    factory.reset();
    if (iid == IID_ID2D1Factory1) {
        // Switching off Factory1 blocks only this interface. A request for IID_ID2D1Factory still
        // succeeds, so callers can fall back to it.
        if (!HostOptions().Factory1) return E_NOINTERFACE;
        factory = new ID2D1Factory1;
        return S_OK;
    }
    if (iid == IID_ID2D1Factory) {
        factory = new ID2D1Factory;
        return S_OK;
    }
    return E_NOINTERFACE;
}

// The DXGI device is only checked for null and is not stored; what the new device keeps is the
// link to this factory, which CreateDeviceContext passes on to its contexts.
HRESULT ID2D1Factory1::CreateDevice(IDXGIDevice* dxgiDevice, rtl::RefPtr<ID2D1Device>& device) {
    device.reset();
    if (!dxgiDevice) return E_INVALIDARG;
    rtl::RefPtr<ID2D1Device> d(new ID2D1Device);
    d->FFactory = this;
    device = d;
    return S_OK;
}

HRESULT ID2D1Device::CreateDeviceContext(uint32_t, rtl::RefPtr<ID2D1DeviceContext>& context) {
    rtl::RefPtr<ID2D1DeviceContext> c(new ID2D1DeviceContext);
    c->FFactory = FFactory;
    c->FDevice = this;
    context = c;
    return S_OK;
}

HRESULT ID2D1Factory::CreatePathGeometry(rtl::RefPtr<ID2D1PathGeometry>& geometry) {
    rtl::RefPtr<ID2D1PathGeometry> g(new ID2D1PathGeometry);
    g->FFactory = this;
    geometry = g;
    return S_OK;
}

HRESULT ID2D1Factory::CreateRectangleGeometry(const D2D1_RECT_F& r, rtl::RefPtr<ID2D1RectangleGeometry>& geometry) {
    rtl::RefPtr<ID2D1RectangleGeometry> g(new ID2D1RectangleGeometry);
    g->FFactory = this;
    g->FPath.AddRect({r.left, r.top, r.right, r.bottom});
    geometry = g;
    return S_OK;
}

HRESULT ID2D1Factory::CreateRoundedRectangleGeometry(const D2D1_ROUNDED_RECT& r,
                                                      rtl::RefPtr<ID2D1RoundedRectangleGeometry>& geometry) {
    rtl::RefPtr<ID2D1RoundedRectangleGeometry> g(new ID2D1RoundedRectangleGeometry);
    g->FFactory = this;
    g->Rect = r;
    // The fill mode is set before the outline is added. Radii count by size alone, so -8 rounds
    // like 8, while Rect keeps the values as given.
    g->FPath.SetFillMode(gfx::fmWinding);
    g->FPath.AddRoundRect({r.rect.left, r.rect.top, r.rect.right, r.rect.bottom}, std::fabs(r.radiusX),
                          std::fabs(r.radiusY));
    geometry = g;
    return S_OK;
}

HRESULT ID2D1Factory::CreateStrokeStyle(const D2D1_STROKE_STYLE_PROPERTIES& props, const FLOAT* dashes,
                                        UINT32 dashCount, rtl::RefPtr<ID2D1StrokeStyle>& style) {
    style.reset();
    // Custom dashes and the custom style go together: the style without lengths is refused, and so
    // are lengths with a built-in style.
    if (props.dashStyle == D2D1_DASH_STYLE_CUSTOM && (!dashes || dashCount == 0)) return E_INVALIDARG;
    if (props.dashStyle != D2D1_DASH_STYLE_CUSTOM && dashCount != 0) return E_INVALIDARG;
    rtl::RefPtr<ID2D1StrokeStyle> s(new ID2D1StrokeStyle);
    s->FFactory = this;
    s->Props = props;
    for (UINT32 i = 0; i < dashCount; ++i) {
        // NaN, infinite and negative lengths are refused, zero is allowed. The style is handed
        // over only after the loop, so an error here leaves the caller with null.
        if (!std::isfinite(dashes[i]) || dashes[i] < 0) return E_INVALIDARG;
        s->Dashes.push_back(dashes[i]);
    }
    style = s;
    return S_OK;
}

HRESULT ID2D1Factory::CreateDCRenderTarget(const D2D1_RENDER_TARGET_PROPERTIES& props,
                                           rtl::RefPtr<ID2D1DCRenderTarget>& target) {
    target.reset();
    if (props.pixelFormat.format != DXGI_FORMAT_B8G8R8A8_UNORM) return E_INVALIDARG;
    rtl::RefPtr<ID2D1DCRenderTarget> t(new ID2D1DCRenderTarget);
    t->FFactory = this;
    target = t;
    return S_OK;
}

HRESULT ID2D1Factory::CreateDrawingStateBlock(rtl::RefPtr<ID2D1DrawingStateBlock>& block) {
    block = new ID2D1DrawingStateBlock;
    return S_OK;
}

// --- stroke styles

gfx::TStrokeStyle ID2D1StrokeStyle::ForWidth(double width) const {
    gfx::TStrokeStyle s;
    s.Width = width;
    switch (Props.lineJoin) {
        case D2D1_LINE_JOIN_BEVEL: s.Join = gfx::ljBevel; break;
        case D2D1_LINE_JOIN_ROUND: s.Join = gfx::ljRound; break;
        default: s.Join = gfx::ljMiter; break;
    }
    // Limits below 1 count as 1.
    s.MiterLimit = std::max(1.0, double(Props.miterLimit));
    auto cap = [](D2D1_CAP_STYLE c) {
        // Caps other than square and round come out flat.
        return c == D2D1_CAP_STYLE_SQUARE ? gfx::lcSquare : c == D2D1_CAP_STYLE_ROUND ? gfx::lcRound : gfx::lcFlat;
    };
    s.Cap = cap(Props.startCap);
    std::vector<double> pattern;
    switch (Props.dashStyle) {
        case D2D1_DASH_STYLE_DASH: pattern = {2, 2}; break;
        case D2D1_DASH_STYLE_DOT: pattern = {0, 2}; break;
        case D2D1_DASH_STYLE_DASH_DOT: pattern = {2, 2, 0, 2}; break;
        case D2D1_DASH_STYLE_DASH_DOT_DOT: pattern = {2, 2, 0, 2, 0, 2}; break;
        case D2D1_DASH_STYLE_CUSTOM: pattern.assign(Dashes.begin(), Dashes.end()); break;
        default: break;
    }
    if (!pattern.empty()) {
        // Dashes end as the dash cap says; lengths are in widths.
        s.Cap = cap(Props.dashCap);
        // A width of zero or less counts as 1 here, which keeps the pattern from collapsing to
        // zero lengths. For dash-dot at width 3, {2, 2, 0, 2} becomes {6, 6, 0, 6}, and the offset
        // scales the same way.
        const double w = width > 0 ? width : 1;
        for (double& d : pattern) d *= w;
        s.Dashes = std::move(pattern);
        s.DashOffset = Props.dashOffset * w;
        // A pattern that gfx does not accept is dropped, and the line is drawn solid.
        if (!s.IsValid()) s.Dashes.clear();
    }
    return s;
}

// --- swap chains

HRESULT IDXGIFactory::CreateSwapChain(IUnknown* device, const DXGI_SWAP_CHAIN_DESC& desc,
                                      rtl::RefPtr<IDXGISwapChain>& chain) {
    chain.reset();
    // The device is only tested for null. A BufferCount above 1 is accepted, but a single buffer
    // is made, and GetBuffer accepts index 0 alone.
    if (!device || !desc.OutputWindow || desc.BufferCount < 1) return DXGI_ERROR_INVALID_CALL;
    if (!gfx::IsImageSizeAllowed(desc.BufferDesc.Width, desc.BufferDesc.Height) || desc.BufferDesc.Width == 0 ||
        desc.BufferDesc.Height == 0)
        return E_INVALIDARG;
    rtl::RefPtr<IDXGISwapChain> c(new IDXGISwapChain);
    c->Desc = desc;
    c->Buffer = new IDXGISurface1;
    c->Buffer->Pixels = std::make_shared<gfx::TImageSurface>(int32_t(desc.BufferDesc.Width),
                                                             int32_t(desc.BufferDesc.Height));
    chain = c;
    return S_OK;
}

HRESULT IDXGISwapChain::GetBuffer(UINT32 index, rtl::RefPtr<IDXGISurface1>& surface) const {
    surface.reset();
    if (index != 0 || !Buffer) return DXGI_ERROR_INVALID_CALL;
    surface = Buffer;
    return S_OK;
}

// Copies only the area both surfaces share and does not scale. A back buffer of 800 by 600 and a
// window of 640 by 700 give 640 by 600 pixels; the window's last 100 rows keep what they had. The
// interval and flags are ignored.
HRESULT IDXGISwapChain::Present(UINT32, uint32_t) {
    const TWindowHooks& h = WindowHooks();
    gfx::TImageSurface* window = h.Surface ? h.Surface(Desc.OutputWindow) : nullptr;
    if (!window || !Buffer) return DXGI_ERROR_INVALID_CALL;
    const gfx::TImageSurface& back = *Buffer->Pixels;
    const int32_t w = std::min(window->Width(), back.Width()), hgt = std::min(window->Height(), back.Height());
    for (int32_t y = 0; y < hgt; ++y) std::copy_n(back.Row(y), w, window->Row(y));
    // Marked after the rows are copied, so whoever reacts to the mark finds the new picture.
    window->MarkDirty();
    return S_OK;
}

}  // namespace qmt::d2d
