#include "exceptions.h"
#include <cerrno>
#include <cstring>

namespace qmt::rtl {

Exception::Exception(UString msg) : FMessage(std::move(msg)), FUtf8(Utf16ToUtf8(FMessage)) {}

Exception::Exception(const char* utf8Msg) : Exception(Utf8ToUtf16(utf8Msg ? utf8Msg : "")) {}

void Exception::SetMessage(UString msg) {
    FMessage = std::move(msg);
    FUtf8 = Utf16ToUtf8(FMessage);
}

EOSError::EOSError(int32_t code, const UString& osMessage)
    : Exception(u"System Error. Code: " + IntToStr(code) + u".\n" + osMessage), ErrorCode(code) {}

UString SysErrorMessage(int errnoValue) {
    char buf[256];
    // GNU strerror_r may return a static string instead of filling buf.
    const char* s = strerror_r(errnoValue, buf, sizeof buf);
    return Utf8ToUtf16(s ? s : "");
}

namespace {
thread_local uint32_t tLastError = 0;
}

uint32_t GetLastError() { return tLastError; }
void SetLastError(uint32_t code) { tLastError = code; }

void RaiseLastOSError() {
    const int32_t code = int32_t(tLastError);
    switch (code) {
        case 2: throw EOSError(code, u"The system cannot find the file specified.");
        case 6: throw EOSError(code, u"The handle is invalid.");
        case 13: throw EOSError(code, u"The data is invalid.");
        case 87: throw EOSError(code, u"The parameter is incorrect.");
        default: RaiseLastOSError(code);
    }
}

void RaiseLastOSError(int errnoValue) { throw EOSError(errnoValue, SysErrorMessage(errnoValue)); }

EOleSysError::EOleSysError(UString msg, int32_t errorCode)
    : Exception(msg.empty() ? OleErrorMessage(errorCode) : std::move(msg)), ErrorCode(errorCode) {}

UString OleErrorMessage(int32_t errorCode) {
    switch (uint32_t(errorCode)) {
        case 0x80004001u: return u"Not implemented";
        case 0x80004002u: return u"No such interface supported";
        case 0x80004005u: return u"Unspecified error";
        case 0x80070057u: return u"The parameter is incorrect";
        case 0x8007000Eu: return u"Not enough memory resources are available to complete this operation";
        default: break;
    }
    static const char kHex[] = "0123456789ABCDEF";
    UString s = u"OLE error ";
    for (int shift = 28; shift >= 0; shift -= 4) s += char16_t(kHex[(uint32_t(errorCode) >> shift) & 15]);
    return s;
}

void OleError(int32_t errorCode) { throw EOleSysError(UString(), errorCode); }

void Assert(bool condition, const char* msg) {
    if (!condition) throw EAssertionFailed(msg);
}

}  // namespace qmt::rtl
