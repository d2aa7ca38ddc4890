// The run-time library's exception classes. Messages are UTF-16 (Message());
// what() gives them as UTF-8.
#pragma once
#include <exception>
#include <string>
#include "ustring.h"

namespace qmt::rtl {

class Exception : public std::exception {
public:
    explicit Exception(UString msg);
    explicit Exception(const char* utf8Msg);
    ~Exception() override = default;
    const UString& Message() const { return FMessage; }
    void SetMessage(UString msg);
    const char* what() const noexcept override { return FUtf8.c_str(); }
    // Name of the exception class as Delphi would report it (e.g. "EConvertError").
    virtual const char* ClassName() const { return "Exception"; }
    int32_t HelpContext = 0;

private:
    UString FMessage;
    std::string FUtf8;
};

#define QMT_DECLARE_EXCEPTION(Name, Base)                       \
    class Name : public Base {                                  \
    public:                                                     \
        using Base::Base;                                       \
        const char* ClassName() const override { return #Name; } \
    }

QMT_DECLARE_EXCEPTION(EConvertError, Exception);
QMT_DECLARE_EXCEPTION(EListError, Exception);
QMT_DECLARE_EXCEPTION(EStringListError, Exception);
QMT_DECLARE_EXCEPTION(EArgumentException, Exception);
QMT_DECLARE_EXCEPTION(EArgumentOutOfRangeException, EArgumentException);
QMT_DECLARE_EXCEPTION(EIntError, Exception);
QMT_DECLARE_EXCEPTION(ERangeError, EIntError);
QMT_DECLARE_EXCEPTION(EIntOverflow, EIntError);
QMT_DECLARE_EXCEPTION(EDivByZero, EIntError);
QMT_DECLARE_EXCEPTION(EMathError, Exception);
QMT_DECLARE_EXCEPTION(EZeroDivide, EMathError);
QMT_DECLARE_EXCEPTION(EInvalidOp, EMathError);
QMT_DECLARE_EXCEPTION(EOverflow, EMathError);
QMT_DECLARE_EXCEPTION(EInvalidCast, Exception);
QMT_DECLARE_EXCEPTION(EInvalidPointer, Exception);
QMT_DECLARE_EXCEPTION(EAbstractError, Exception);
QMT_DECLARE_EXCEPTION(EAssertionFailed, Exception);
QMT_DECLARE_EXCEPTION(EVariantError, Exception);
QMT_DECLARE_EXCEPTION(EOutOfMemory, Exception);
// A request for more than the system can give (bitmaps beyond the image limits).
QMT_DECLARE_EXCEPTION(EOutOfResources, EOutOfMemory);
QMT_DECLARE_EXCEPTION(EInOutError, Exception);
QMT_DECLARE_EXCEPTION(ENotSupportedException, Exception);
QMT_DECLARE_EXCEPTION(EStreamError, Exception);
QMT_DECLARE_EXCEPTION(EReadError, EStreamError);
QMT_DECLARE_EXCEPTION(EWriteError, EStreamError);
QMT_DECLARE_EXCEPTION(EFilerError, EStreamError);
QMT_DECLARE_EXCEPTION(EFCreateError, EStreamError);
QMT_DECLARE_EXCEPTION(EFOpenError, EStreamError);
QMT_DECLARE_EXCEPTION(EThread, Exception);
// The silent exception of Abort ("Operation aborted").
QMT_DECLARE_EXCEPTION(EAbort, Exception);
QMT_DECLARE_EXCEPTION(EBitsError, Exception);
QMT_DECLARE_EXCEPTION(EEncodingError, Exception);

// An operating-system failure: "System Error. Code: %d.\n%s".
class EOSError : public Exception {
public:
    EOSError(int32_t code, const UString& osMessage);
    const char* ClassName() const override { return "EOSError"; }
    int32_t ErrorCode = 0;
};
// The OS message of an errno value.
UString SysErrorMessage(int errnoValue);
// The calling thread's last error of the platform-shaped layers (gdi, ...):
// a failing call sets it, a succeeding one leaves it alone.
uint32_t GetLastError();
void SetLastError(uint32_t code);
// Raises EOSError for the thread's last error (or the given errno code).
[[noreturn]] void RaiseLastOSError();
[[noreturn]] void RaiseLastOSError(int errnoValue);

// A failed call of a component interface, with its result code (an HRESULT).
// The message is the code's text, or "OLE error " and the code in hex.
class EOleSysError : public Exception {
public:
    EOleSysError(UString msg, int32_t errorCode);
    const char* ClassName() const override { return "EOleSysError"; }
    int32_t ErrorCode = 0;
};
// The text of an HRESULT: "OLE error XXXXXXXX" for codes without one.
UString OleErrorMessage(int32_t errorCode);
[[noreturn]] void OleError(int32_t errorCode);
// Raises EOleSysError when the result is a failure (negative).
inline void OleCheck(int32_t result) {
    if (result < 0) OleError(result);
}

// Assert raises EAssertionFailed in every build.
void Assert(bool condition, const char* msg = "Assertion failed");

}  // namespace qmt::rtl
