// Windows and their messages, headless: a window is a handle with a message
// method, a client size and an invalid rectangle. Messages posted from any
// thread wait in one queue until the main thread's message loop delivers
// them; a window with an invalid rectangle gets one WM_PAINT per round.
#pragma once
#include <cstdint>
#include <functional>
#include "rtl/types.h"

namespace qmt::vcl {

using HWND = uintptr_t;  // 0: no window; handles are never reused
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using HRGN = uintptr_t;

struct TMessage {
    uint32_t Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;
};

using TWndMethod = std::function<void(TMessage& Message)>;

constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t WM_SETFOCUS = 0x0007;
constexpr uint32_t WM_KILLFOCUS = 0x0008;
constexpr uint32_t WM_PAINT = 0x000F;
constexpr uint32_t WM_ERASEBKGND = 0x0014;
constexpr uint32_t WM_SETCURSOR = 0x0020;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_USER = 0x0400;

constexpr uint32_t RDW_INVALIDATE = 0x0001;
constexpr uint32_t RDW_INTERNALPAINT = 0x0002;
constexpr uint32_t RDW_ERASE = 0x0004;
constexpr uint32_t RDW_VALIDATE = 0x0008;
constexpr uint32_t RDW_NOINTERNALPAINT = 0x0010;
constexpr uint32_t RDW_NOERASE = 0x0020;
constexpr uint32_t RDW_NOCHILDREN = 0x0040;
constexpr uint32_t RDW_ALLCHILDREN = 0x0080;
constexpr uint32_t RDW_UPDATENOW = 0x0100;
constexpr uint32_t RDW_ERASENOW = 0x0200;
constexpr uint32_t RDW_FRAME = 0x0400;
constexpr uint32_t RDW_NOFRAME = 0x0800;

// A window whose messages go to Method (on the main thread).
HWND AllocateHWnd(TWndMethod Method);
// Ends the window: messages still queued for it are dropped.
void DeallocateHWnd(HWND Wnd);
bool IsWindow(HWND Wnd);
// Moves and sizes the window; its invalid rectangle is clipped to the new client area.
bool MoveWindow(HWND Wnd, int32_t X, int32_t Y, int32_t Width, int32_t Height, bool Repaint);
bool GetClientRect(HWND Wnd, rtl::TRect& R);

// Any thread. False for a window that does not exist (any more).
bool PostMessage(HWND Wnd, uint32_t Msg, WPARAM WParam, LPARAM LParam);
// Delivers at once on the main thread; from another thread it waits for the
// main thread to deliver. 0 for a window that does not exist.
LRESULT SendMessage(HWND Wnd, uint32_t Msg, WPARAM WParam, LPARAM LParam);

// Any thread. R (nil: the client area) is added to the invalid rectangle.
bool InvalidateRect(HWND Wnd, const rtl::TRect* R, bool Erase);
bool ValidateRect(HWND Wnd, const rtl::TRect* R);
// RDW_INVALIDATE and RDW_VALIDATE change the invalid rectangle (the region
// is not used); RDW_UPDATENOW on the main thread paints the window at once.
bool RedrawWindow(HWND Wnd, const rtl::TRect* UpdateRect, HRGN UpdateRgn, uint32_t Flags);
// The invalid rectangle; false when the window is valid.
bool GetUpdateRect(HWND Wnd, rtl::TRect& R, bool Erase);

struct TPaintStruct {
    bool fErase = false;
    rtl::TRect rcPaint;  // what this paint covers
};
// Inside a WM_PAINT handler: the rectangle being painted (the window is
// already valid again, so that invalidations during the paint are kept).
bool BeginPaint(HWND Wnd, TPaintStruct& Paint);
void EndPaint(HWND Wnd, const TPaintStruct& Paint);

// The message loop's side (TApplication): delivers the messages posted
// before the call, in order, then one WM_PAINT to each window that is
// invalid; true when anything was delivered. Main thread only.
bool DeliverMessages();
// Waits until a message is posted, a window becomes invalid, work is queued
// for the main thread, or WakeMessageLoop is called (or TimeoutMs passes).
void WaitMessage(uint32_t TimeoutMs = 0xFFFFFFFFu);
void WakeMessageLoop();

}  // namespace qmt::vcl
