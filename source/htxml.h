// The XML and JSON data tree, and object-to-XML. This part holds what does
// not need the node tree: the exception, the shared constants, and the walk
// over run-time type information that decides what an object or record
// writes and how each member's value reads as text.
#pragma once
#include <cstdint>
#include <vector>
#include "htmlpars.h"
#include "rtl/exceptions.h"
#include "rtl/object.h"
#include "rtl/sets.h"
#include "rtl/typinfo.h"
#include "rtl/ustring.h"

namespace qmt {

class EHtXML : public rtl::Exception {
public:
    using Exception::Exception;
    const char* ClassName() const override { return "EHtXML"; }
};

enum THtXMLFlag : uint8_t { xfSkipBlans };
QMT_ENUM_NAMES(THtXMLFlag, "xfSkipBlans");
using THtXMLFlags = rtl::TSet<THtXMLFlag>;

inline constexpr std::string_view UTF8XMLHeader = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
inline constexpr UStringView sXMLSpace = u"xml:space";
inline constexpr UStringView sPreserve = u"preserve";

// --- Object and record members

// How the member writer writes a value of a type.
enum THtXMLMemberKind : uint8_t {
    xmAttribute,  // text attribute (numbers, characters, strings, variants, enumerations, floats)
    xmDateTime,   // attribute in the node's date-time, date or time form
    xmDate,
    xmTime,
    xmObject,     // a child, only when contained objects are followed
    xmArray,      // a child with one child per element
    xmRecord,     // a child with the record's members
    xmSkipped     // sets, methods, class references, pointers, procedures, interfaces
};

struct THtXMLMember {
    UString Name;
    rtl::TValue Value;
};

// The kind of a member of this type. An array type the registry cannot walk
// raises EHtXML "Unknown array type".
THtXMLMemberKind HtXMLMemberKind(const rtl::TTypeInfo* Type);
// The attribute text of an xmAttribute value: integers in decimal, floats
// in the default form with a point, enumerations (Booleans included) by
// name, upper-cased when UpperCase.
UString HtXMLAttrText(const rtl::TValue& Value, bool UpperCase);
// The public and published members of O in writing order: its run-time
// class first, then each ancestor; per class its fields, then its plain
// properties. Unreadable members are left out.
std::vector<THtXMLMember> HtXMLObjectMembers(rtl::TObject* O);
// The fields of a record value, in declaration order.
std::vector<THtXMLMember> HtXMLRecordMembers(const rtl::TValue& R);

}  // namespace qmt
