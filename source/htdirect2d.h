// The process-wide device objects of the Direct2D canvas: the Direct3D device
// and its context, the Direct2D factory, device and device context, the
// DirectWrite factory, the DXGI objects, one DC render target and the one
// swap chain of the process.
#pragma once
#include <cstdint>
#include "d2d/d2d.h"
#include "rtl/exceptions.h"
#include "rtl/object.h"

namespace qmt {

using rtl::ENotSupportedException;

class THtD2DHelper : public rtl::TObject {
public:
    // Raises when a device object cannot be made (see the .cpp for the order).
    THtD2DHelper();
    ~THtD2DHelper() override;
    THtD2DHelper(const THtD2DHelper&) = delete;
    THtD2DHelper& operator=(const THtD2DHelper&) = delete;

    // Releases the current swap chain and makes one for the window; raises on failure.
    void CreateSwapChain(uintptr_t AWindowHandle, int32_t AWidth, int32_t AHeight);
    d2d::DXGI_SWAP_CHAIN_DESC GetSwapChainDescriptor(uintptr_t AWindowHandle, int32_t AWidth, int32_t AHeight) const;
    // The swap chain's buffer 0 as a target bitmap of the device context;
    // false (and ATargetBitmap nil) when a step fails.
    bool CreateTargetBitmap(d2d::IDXGISwapChain* ASwapChain, rtl::RefPtr<d2d::ID2D1Bitmap1>& ATargetBitmap);
    // A target bitmap of that pixel size (alpha ignored); raises on failure.
    bool CreateMemoryBitmap(int32_t AWidth, int32_t AHeight, rtl::RefPtr<d2d::ID2D1Bitmap1>& ATargetBitmap);

    d2d::ID2D1DeviceContext* DeviceContext() const { return FDeviceContext.get(); }
    d2d::ID2D1Device* D2D1Device() const { return FD2D1Device.get(); }
    d2d::IDXGISwapChain* SwapChain() const { return FSwapChain.get(); }
    d2d::ID2D1Factory1* D2D1Factory1() const { return FFactory1.get(); }
    d2d::ID2D1Factory* D2D1Factory() const { return FFactory.get(); }
    d2d::ID2D1DCRenderTarget* DCRenderTarget() const { return FDCRenderTarget.get(); }
    d2d::IDWriteFactory* DWriteFactoryObject() const { return FDWriteFactory.get(); }
    d2d::ID3D11Device* D3DDevice() const { return FD3DDevice.get(); }

private:
    rtl::RefPtr<d2d::ID3D11Device> FD3DDevice;
    rtl::RefPtr<d2d::ID3D11DeviceContext> FD3DDeviceContext;
    rtl::RefPtr<d2d::ID2D1DeviceContext> FDeviceContext;
    rtl::RefPtr<d2d::ID2D1Device> FD2D1Device;
    rtl::RefPtr<d2d::ID2D1Factory> FFactory;
    rtl::RefPtr<d2d::ID2D1Factory1> FFactory1;
    rtl::RefPtr<d2d::IDXGIDevice> FDXGIDevice;
    rtl::RefPtr<d2d::IDWriteFactory> FDWriteFactory;
    rtl::RefPtr<d2d::IDXGIAdapter> FDXGIAdapter;
    rtl::RefPtr<d2d::IDXGIFactory1> FDXGIFactory;
    rtl::RefPtr<d2d::IDXGISurface1> LSurface;
    rtl::RefPtr<d2d::ID2D1DCRenderTarget> FDCRenderTarget;

public:
    rtl::RefPtr<d2d::IDXGISwapChain> FSwapChain;
};

// The process-wide helper, made on first call; a construction that failed
// is tried again by the next call.
THtD2DHelper* D2DHelper();
// The helper's DirectWrite factory (the helper is made when needed).
d2d::IDWriteFactory* DWriteFactory();
// Whether the helper exists now (without making it).
bool D2DHelperExists();

void htdirect2d_Initialization();
void htdirect2d_Finalization();

}  // namespace qmt
