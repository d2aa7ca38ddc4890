/*
 * Stores bytes under format ids in a back-end, by default a list in process memory. Operations of
 * the clipboard object open a session, work through the back-end and close again through a scope
 * guard, so inside an outer session they merely nest. Only the outermost Open and Close reach the
 * back-end, and they keep a count that blocks its replacement meanwhile. The first write of a
 * session clears what was there before. Registered names live in a separate locked table whose
 * positions give the ids.
 */
#include "clipbrd.h"
#include <algorithm>
#include <mutex>
#include <thread>
#include "rtl/codepages.h"

namespace qmt::vcl {

using namespace qmt::rtl;

namespace {

// --- registered format names

struct TFormatNames {
    std::mutex Lock;
    // Append only: removing or reordering an entry would change ids already handed out.
    std::vector<UString> Names;  // Names[i] has the id 0xC000 + i
};

TFormatNames& FormatNames() {
    static TFormatNames names;
    return names;
}

constexpr TClipboardFormat kFirstRegistered = 0xC000;

// --- the in-process back-end

class TMemoryClipboard : public TClipboardBackend {
public:
    bool Open() override {
        std::lock_guard<std::mutex> g(FLock);
        // Ownership goes by thread, not by clipboard object: the owning thread may open again and
        // deepens FDepth, while another is refused until the depth is back to 0.
        if (FDepth > 0 && FOwner != std::this_thread::get_id()) return false;
        FOwner = std::this_thread::get_id();
        ++FDepth;
        return true;
    }
    void Close() override {
        std::lock_guard<std::mutex> g(FLock);
        // A Close from a thread that is not the owner, or without an Open, changes nothing; the
        // owner is forgotten only at the last level.
        if (FDepth > 0 && FOwner == std::this_thread::get_id() && --FDepth == 0) FOwner = {};
    }
    void Clear() override {
        std::lock_guard<std::mutex> g(FLock);
        FItems.clear();
    }
    void SetData(TClipboardFormat format, TBytes data) override {
        std::lock_guard<std::mutex> g(FLock);
        // Replacing in place keeps each format once in FItems, so GetData can stop at its first
        // match.
        for (auto& item : FItems)
            if (item.first == format) {
                item.second = std::move(data);
                return;
            }
        FItems.emplace_back(format, std::move(data));
    }
    bool GetData(TClipboardFormat format, TBytes& data) override {
        std::lock_guard<std::mutex> g(FLock);
        for (const auto& item : FItems)
            if (item.first == format) {
                data = item.second;
                return true;
            }
        return false;
    }
    std::vector<TClipboardFormat> Formats() override {
        std::lock_guard<std::mutex> g(FLock);
        std::vector<TClipboardFormat> r;
        for (const auto& item : FItems) r.push_back(item.first);
        return r;
    }

private:
    std::mutex FLock;
    std::thread::id FOwner;
    int FDepth = 0;
    std::vector<std::pair<TClipboardFormat, TBytes>> FItems;
};

struct TBackendSlot {
    std::mutex Lock;
    std::unique_ptr<TClipboardBackend> Backend = std::make_unique<TMemoryClipboard>();
    // Raised and lowered under Lock together with the back-end's own Open and Close.
    int Sessions = 0;  // open sessions using Backend
};

TBackendSlot& BackendSlot() {
    static TBackendSlot slot;
    return slot;
}

// A session's back-end: it stays installed while the session is open.
TClipboardBackend& SessionBackend() {
    TBackendSlot& s = BackendSlot();
    std::lock_guard<std::mutex> g(s.Lock);
    // The reference outlives the lock, so a caller must hold a session: the Sessions count is what
    // stops the back-end from being swapped out under it.
    return *s.Backend;
}

}  // namespace

TClipboardFormat RegisterClipboardFormat(UStringView name) {
    if (name.empty()) return 0;
    TFormatNames& names = FormatNames();
    // Search and append share one lock, so two threads registering the same new name get the same
    // id. The first spelling is the one kept.
    std::lock_guard<std::mutex> g(names.Lock);
    for (size_t i = 0; i < names.Names.size(); ++i)
        if (SameText(names.Names[i], name)) return kFirstRegistered + static_cast<TClipboardFormat>(i);
    // With 0x3FFF names the last id is 0xC000 + 0x3FFE = 0xFFFE, so ids stay within 16 bits.
    if (names.Names.size() >= 0x3FFF) throw EClipboardException("Too many clipboard formats");
    names.Names.emplace_back(name);
    return kFirstRegistered + static_cast<TClipboardFormat>(names.Names.size() - 1);
}

UString GetClipboardFormatName(TClipboardFormat format) {
    TFormatNames& names = FormatNames();
    std::lock_guard<std::mutex> g(names.Lock);
    if (format < kFirstRegistered || format - kFirstRegistered >= names.Names.size()) return {};
    return names.Names[format - kFirstRegistered];
}

std::unique_ptr<TClipboardBackend> SetClipboardBackend(std::unique_ptr<TClipboardBackend> backend) {
    if (!backend) backend = std::make_unique<TMemoryClipboard>();
    TBackendSlot& s = BackendSlot();
    std::lock_guard<std::mutex> g(s.Lock);
    // On this throw the installed back-end stays, and the one passed in is destroyed with the
    // parameter.
    if (s.Sessions > 0) throw EClipboardException("Cannot replace the clipboard back-end while the clipboard is open");
    // After the swap the parameter holds the previous back-end, which goes to the caller with its
    // data; nothing is copied into the new one.
    std::swap(s.Backend, backend);
    return backend;
}

// --- TClipboard

QMT_IMPLEMENT_CLASS(TClipboard, TObject)

TClipboard::~TClipboard() {
    if (FOpenRefCount > 0) {
        // Folds nested opens into one, so that a single Close reaches the back-end and gives up
        // the session.
        FOpenRefCount = 1;
        Close();
    }
}

void TClipboard::Open() {
    if (FOpenRefCount == 0) {
        TBackendSlot& s = BackendSlot();
        std::lock_guard<std::mutex> g(s.Lock);
        // Opened under the slot's lock so no replacement can slip in before the session is
        // counted. A refusal throws with both counts untouched.
        if (!s.Backend->Open()) throw EClipboardException("Cannot open clipboard");
        ++s.Sessions;
        FEmptied = false;
    }
    ++FOpenRefCount;
}

void TClipboard::Close() {
    // A surplus Close is ignored, and an inner one only lowers the count.
    if (FOpenRefCount == 0 || --FOpenRefCount > 0) return;
    TBackendSlot& s = BackendSlot();
    std::lock_guard<std::mutex> g(s.Lock);
    s.Backend->Close();
    --s.Sessions;
}

void TClipboard::Adding() {
    if (!FEmptied) {
        SessionBackend().Clear();
        FEmptied = true;
    }
}

void TClipboard::Clear() {
    Open();
    Finally close([this] { Close(); });
    SessionBackend().Clear();
    FEmptied = true;
}

void TClipboard::SetFormatData(TClipboardFormat format, const TBytes& data) {
    Open();
    // Made after Open has succeeded, so a failed Open is not matched by a Close, while an
    // exception further down still closes the session.
    Finally close([this] { Close(); });
    Adding();
    SessionBackend().SetData(format, data);
}

TBytes TClipboard::GetFormatData(TClipboardFormat format) {
    Open();
    Finally close([this] { Close(); });
    TBytes data;
    SessionBackend().GetData(format, data);
    return data;
}

bool TClipboard::HasFormat(TClipboardFormat format) {
    std::vector<TClipboardFormat> f = [this] {
        Open();
        Finally close([this] { Close(); });
        return SessionBackend().Formats();
    }();
    return std::find(f.begin(), f.end(), format) != f.end();
}

int32_t TClipboard::FormatCount() {
    Open();
    Finally close([this] { Close(); });
    return static_cast<int32_t>(SessionBackend().Formats().size());
}

TClipboardFormat TClipboard::Formats(int32_t index) {
    Open();
    Finally close([this] { Close(); });
    std::vector<TClipboardFormat> f = SessionBackend().Formats();
    // The guard closes the session on this throw as well.
    if (index < 0 || static_cast<size_t>(index) >= f.size()) throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
    return f[static_cast<size_t>(index)];
}

UString TClipboard::AsText() {
    Open();
    Finally close([this] { Close(); });
    TBytes data;
    if (SessionBackend().GetData(CF_UNICODETEXT, data)) {
        UString r;
        // Pairs of bytes, low byte first: 41 00 42 00 00 00 gives "AB". An odd last byte is
        // dropped, and data without a zero is read to its end.
        for (size_t i = 0; i + 1 < data.size(); i += 2) {
            auto c = static_cast<UChar>(data[i] | (data[i + 1] << 8));
            if (c == 0) break;
            r.push_back(c);
        }
        return r;
    }
    if (SessionBackend().GetData(CF_TEXT, data)) {
        auto end = std::find(data.begin(), data.end(), uint8_t(0));
        return AnsiToUnicode(std::string(data.begin(), end), CP_ACP);
    }
    return {};
}

void TClipboard::SetAsText(UStringView value) {
    TBytes data;
    // Two bytes for each unit and two for the terminator: "Hi" takes 6 bytes, 48 00 69 00 00 00.
    data.reserve(value.size() * 2 + 2);
    for (UChar c : value) {
        data.push_back(static_cast<uint8_t>(c & 0xFF));
        data.push_back(static_cast<uint8_t>(c >> 8));
    }
    data.push_back(0);
    data.push_back(0);
    SetFormatData(CF_UNICODETEXT, data);
}

TClipboard* Clipboard() {
    static TClipboard clipboard;
    return &clipboard;
}

}  // namespace qmt::vcl
