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
#include "rtl/stringlist.h"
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

// --- Data tree

// Elements nest at most this deep when XML is read; deeper ones raise EHtXML.
constexpr int32_t HtXMLMaxLevel = 512;

class THtXMLNodeClass;

// A node of the data tree: XML with case kept, or JSON mapped onto nodes.
class THtXMLNode : public THtNode {
public:
    static const THtXMLNodeClass& StaticClass();
    const THtNodeClass* ClassType() const override;

    THtXMLNode() = default;
    // Reads the first element of XML into this node; processing
    // instructions before it are kept aside.
    explicit THtXMLNode(const UString& XML);
    // Tag AName, content AValue, parent field AParent (not added to its children).
    static THtXMLNode* CreateFromName(const UString& AName, const UString& AValue, THtXMLNode* AParent);
    static THtXMLNode* CreatefromJSON(const UString& JSON, int32_t dummy = 0);
    // Reads a file: a byte-order mark decides its encoding, else Encoding
    // (heUTF8, heUTF16), else a first byte 0 means UTF-16 and anything else
    // the ANSI code page.
    static THtXMLNode* CreateFromFile(const UString& FileName, THtmlEncoding Encoding = heDefault);

    THtAttributes* CreateAttributes() override;  // case-sensitive

    THtXMLNode* Add(const UString& AName);
    THtXMLNode* Nodes(int32_t Index) const;
    THtXMLNode* Parent() const { return static_cast<THtXMLNode*>(fParent); }
    THtXMLNode* GetParent() const { return Parent(); }
    bool HasChildNodes() const { return Count() > 0; }
    bool IsTextElement() const { return !fContent.empty() && TagType != htComment; }
    // The tag after its first ":" (or the whole tag), and the part before it.
    UString LocalName() const;
    UString Prefix() const;
    rtl::TObject* TagObject() const { return fTagObject; }
    void SetTagObject(rtl::TObject* Value) { fTagObject = Value; }
    // Node[Name]: read by XPathValue, written by XPathSet.
    UString Node(const UString& Name) { return XPathValue(Name); }
    void SetNode(const UString& Name, const UString& Value) { XPathSet(Name, Value); }

    // Structure. Indices outside the children raise EHtXML.
    void InsertNode(int32_t Index, THtNode* Node);
    void Delete(int32_t Index);
    // Takes Node out of the children without freeing it.
    void Extract(THtNode* Node);
    THtXMLNode* NodebyName(UStringView NodeName) const {
        return static_cast<THtXMLNode*>(THtNode::NodebyName(NodeName));
    }
    THtXMLNode* NodebyAttr(UStringView AttrName, UStringView AttrValue) const {
        return static_cast<THtXMLNode*>(THtNode::NodebyAttr(AttrName, AttrValue));
    }
    THtXMLNode* GetCreateNode(const UString& NodeName);
    void SortbyAttr(const UString& AttrName, bool Asc = true);
    // Lower-cases the attribute names and restores the list's name order; of
    // names that then coincide the first stays.
    void LowerAttributes();
    // The attribute AttrName of the first processing instruction that
    // begins with PIName and a blank, read as an element; empty otherwise.
    UString GetPIAttribute(const UString& PIName, const UString& AttrName) const;

    // Faithful copies: tag, type, content, attributes, flags and every child
    // (text, comments and CDATA included). Assign keeps this node's parent
    // and processing instructions.
    void Assign(const THtXMLNode* Source);
    THtXMLNode* Clone() const;
    UString GetValue() const;
    void SetValue(const UString& s);
    bool IsArray() const { return fIsArray; }
    bool PreserveSpace() const { return fPreserveSpace; }
    rtl::TStringList* ProcessingInstructins() const { return fProcessingInstructions.get(); }
    void AddProcessingInstruction(const UString& PI);
    void XPathSet(const UString& APath, const UString& AValue);

    void Parse(THtmlParser& HP);
    void ParseJSON(THtJSONParser& Parser);

    UString Code() const;
    UString XML() const { return Code(); }
    UString FormattedCode() const;
    std::string UTF8Code(bool AddHeader) const;
    std::string UTF8FormattedCode(bool AddHeader) const;
    void SaveToFileANSI(const UString& FileName) const;
    // The UTF-8 byte-order mark, then the UTF-8 text with its header.
    void SaveToFileUTF8(const UString& FileName) const;
    void SaveToFileUTF8Format(const UString& FileName) const;

    THtXMLNode* AddObject(rtl::TObject* O, const UString& TagName, bool AsChild, bool ClassProp, bool UpperCaseName);
    THtXMLNode* AddRecord(const void* R, const rtl::TTypeInfo* RecTypeInfo, const UString& TagName, bool AsChild,
                          bool ClassProp);

    bool fIsArray = false;
    bool fPreserveSpace = false;
    rtl::TObject* fTagObject = nullptr;  // not owned
    std::unique_ptr<rtl::TStringList> fProcessingInstructions;

private:
    void Read(const UString& XML, bool Decoded);
    // A copy of this node without its children.
    THtXMLNode* ShallowCopy() const;
    void CopyChildrenFrom(const THtXMLNode* Source);
    void ParseAt(THtmlParser& HP, int32_t Level);
    void SetJSONAttr(const UString& Name, const UString& Value);
    void WritePlain(TFastString& FS) const;
    void WriteIndented(TFastString& FS, int32_t Level, bool BreakFirst) const;
    void WriteStart(TFastString& FS) const;
    void WriteMember(const UString& Name, const rtl::TValue& V, bool ClassProp, bool UpperCaseName);
    THtXMLNode* Target(const UString& TagName, bool AsChild);
};

// The class object of THtXMLNode: its virtual constructor makes data-tree nodes.
class THtXMLNodeClass : public THtNodeClass {
public:
    using THtNodeClass::THtNodeClass;
    THtXMLNode* Create() const override;
};

THtXMLNode* ObjecttoXML(rtl::TObject* O, bool ClassProp = false, THtXMLNode* Node = nullptr, bool UpperCaseName = true);
THtXMLNode* RecordtoXML(const void* R, const rtl::TTypeInfo* RecTypeInfo, bool ClassProp = false);

}  // namespace qmt
