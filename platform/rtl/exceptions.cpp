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

void RaiseLastOSError() { RaiseLastOSError(errno); }

void RaiseLastOSError(int errnoValue) { throw EOSError(errnoValue, SysErrorMessage(errnoValue)); }

void Assert(bool condition, const char* msg) {
    if (!condition) throw EAssertionFailed(msg);
}

}  // namespace qmt::rtl
