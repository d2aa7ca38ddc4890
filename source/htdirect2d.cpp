/*
 * Builds the Direct3D, Direct2D, DirectWrite and DXGI objects that drawing needs and keeps them in
 * one lazily made helper. The constructor creates them in dependency order and raises if a
 * required one fails, while the Direct2D device and device context are optional. D2DHelper gives
 * access to the shared instance. For window output, CreateSwapChain comes first, then
 * CreateTargetBitmap wraps the chain's buffer; CreateMemoryBitmap needs only the device context.
 */
#include "htdirect2d.h"
#include <memory>

namespace qmt {

using namespace qmt::d2d;
using rtl::OleCheck;
using rtl::RefPtr;

namespace {

std::unique_ptr<THtD2DHelper>& Helper() {
    // A function-local static is constructed on first use, so other static initialisers can call
    // this whatever their order.
    static std::unique_ptr<THtD2DHelper> helper;
    return helper;
}

}  // namespace

THtD2DHelper::THtD2DHelper() {
    // 1. The Direct3D device: hardware, else the software rasteriser (the
    // floating-point exceptions the drivers trip over are masked by default here).
    const uint32_t flags = D3D11_CREATE_DEVICE_SINGLETHREADED | D3D11_CREATE_DEVICE_BGRA_SUPPORT;
    // BGRA support is required for Direct2D to share this device. The single-threaded flag, like
    // the single-threaded factory below, leaves it to callers to keep use of these objects to one
    // thread at a time.
    HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, flags, nullptr, 0, D3D11_SDK_VERSION,
                                   FD3DDevice, nullptr, FD3DDeviceContext);
    if (FAILED(hr))
        OleCheck(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_WARP, nullptr, flags, nullptr, 0, D3D11_SDK_VERSION,
                                   FD3DDevice, nullptr, FD3DDeviceContext));
    // 2. The factory, 1.1 when there is one.
    RefPtr<ID2D1Factory> factory;
    if (SUCCEEDED(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, IID_ID2D1Factory1, nullptr, factory))) {
        FFactory1 = QueryInterface<ID2D1Factory1>(factory);
        FFactory = factory;
    } else {
        // FFactory1 stays nil on this path, so step 4 is skipped and there is no device context.
        OleCheck(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, IID_ID2D1Factory, nullptr, FFactory));
    }
    // 3. The interfaces the device must offer.
    if (!FD3DDeviceContext) throw ENotSupportedException(u"ID3D11DeviceContext not supported");
    if (FAILED(FD3DDevice->QueryInterface(FDXGIDevice))) throw ENotSupportedException(u"IDXGIDevice not supported");
    // 4. Device and device context: without them only the DC render target draws.
    if (FFactory1 && SUCCEEDED(FFactory1->CreateDevice(FDXGIDevice.get(), FD2D1Device)) &&
        SUCCEEDED(FD2D1Device->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, FDeviceContext))) {
        FDeviceContext->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
        FDeviceContext->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_CLEARTYPE);
    } else {
        // CreateDevice may have succeeded before CreateDeviceContext failed; clearing both means
        // they are either both set or both nil.
        FD2D1Device.reset();
        FDeviceContext.reset();
    }
    // 5. DirectWrite.
    RefPtr<IUnknown> dwrite;
    if (FAILED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, IID_IDWriteFactory, dwrite)) ||
        !(FDWriteFactory = QueryInterface<IDWriteFactory>(dwrite)))
        throw ENotSupportedException(u"IDWriteFactory not supported");
    // 6. Adapter and DXGI factory.
    OleCheck(FDXGIDevice->GetAdapter(FDXGIAdapter));
    // The factory is reached through the device's own adapter because a swap chain must come from
    // the factory that the device belongs to.
    RefPtr<IUnknown> parent;
    OleCheck(FDXGIAdapter->GetParent(IID_IDXGIFactory1, parent));
    FDXGIFactory = QueryInterface<IDXGIFactory1>(parent);
    if (!FDXGIFactory) OleCheck(E_NOINTERFACE);
    // 7. The DC render target.
    D2D1_RENDER_TARGET_PROPERTIES props;
    props.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
    props.usage = D2D1_RENDER_TARGET_USAGE_GDI_COMPATIBLE;
    OleCheck(FFactory->CreateDCRenderTarget(props, FDCRenderTarget));
    FDCRenderTarget->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
    FDCRenderTarget->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_CLEARTYPE);
}

// Members are released in reverse order of declaration: the swap chain first, the Direct3D device
// last.
THtD2DHelper::~THtD2DHelper() = default;

DXGI_SWAP_CHAIN_DESC THtD2DHelper::GetSwapChainDescriptor(uintptr_t AWindowHandle, int32_t AWidth,
                                                          int32_t AHeight) const {
    DXGI_SWAP_CHAIN_DESC d;
    // Clamping keeps a negative size from wrapping: -1 would become 4294967295. With 0, DXGI takes
    // the size from the window.
    d.BufferDesc.Width = UINT32(std::max(0, AWidth));
    d.BufferDesc.Height = UINT32(std::max(0, AHeight));
    d.BufferDesc.RefreshRate = {0, 0};
    d.BufferDesc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    d.SampleDesc = {1, 0};
    d.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    d.BufferCount = 2;
    d.OutputWindow = AWindowHandle;
    d.Windowed = 1;
    d.SwapEffect = DXGI_SWAP_EFFECT_SEQUENTIAL;
    d.Flags = 0;
    return d;
}

void THtD2DHelper::CreateSwapChain(uintptr_t AWindowHandle, int32_t AWidth, int32_t AHeight) {
    FSwapChain.reset();
    // CreateTargetBitmap leaves its buffer reference here, which would keep the old chain's buffer
    // alive.
    LSurface.reset();
    OleCheck(FDXGIFactory->CreateSwapChain(FD3DDevice.get(), GetSwapChainDescriptor(AWindowHandle, AWidth, AHeight),
                                           FSwapChain));
}

bool THtD2DHelper::CreateTargetBitmap(IDXGISwapChain* ASwapChain, RefPtr<ID2D1Bitmap1>& ATargetBitmap) {
    ATargetBitmap.reset();
    if (!ASwapChain || !FDeviceContext || FAILED(ASwapChain->GetBuffer(0, LSurface))) return false;
    D2D1_BITMAP_PROPERTIES1 props;
    props.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
    // The chain's buffers have render-target usage only, so the bitmap must be marked as unusable
    // as a drawing source.
    props.bitmapOptions = D2D1_BITMAP_OPTIONS_TARGET | D2D1_BITMAP_OPTIONS_CANNOT_DRAW;
    if (FAILED(FDeviceContext->CreateBitmapFromDxgiSurface(LSurface.get(), &props, ATargetBitmap))) {
        ATargetBitmap.reset();
        return false;
    }
    return true;
}

bool THtD2DHelper::CreateMemoryBitmap(int32_t AWidth, int32_t AHeight, RefPtr<ID2D1Bitmap1>& ATargetBitmap) {
    // Unlike CreateTargetBitmap, which returns false, this raises when there is no device context.
    if (!FDeviceContext) OleCheck(D2DERR_NOT_INITIALIZED);
    D2D1_BITMAP_PROPERTIES1 props;
    props.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE};
    props.bitmapOptions = D2D1_BITMAP_OPTIONS_TARGET;
    // No source data is passed, so the pixels are undefined until drawn or cleared.
    OleCheck(FDeviceContext->CreateBitmap({UINT32(std::max(0, AWidth)), UINT32(std::max(0, AHeight))}, nullptr, 0,
                                          props, ATargetBitmap));
    return true;
}

THtD2DHelper* D2DHelper() {
    std::unique_ptr<THtD2DHelper>& h = Helper();
    // The pointer is assigned only after the constructor finishes, so an exception leaves it nil.
    if (!h) h = std::make_unique<THtD2DHelper>();
    return h.get();
}

IDWriteFactory* DWriteFactory() { return D2DHelper()->DWriteFactoryObject(); }

bool D2DHelperExists() { return Helper() != nullptr; }

void htdirect2d_Initialization() {}

// Pointers obtained earlier from D2DHelper dangle after this; a later call to it would build a new
// helper.
void htdirect2d_Finalization() { Helper().reset(); }

}  // namespace qmt
