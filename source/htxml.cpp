#include "htxml.h"
#include "rtl/format.h"

namespace qmt {

using namespace qmt::rtl;

THtXMLMemberKind HtXMLMemberKind(const TTypeInfo* Type) {
    if (!Type) return xmSkipped;
    switch (Type->Kind) {
        case tkInteger: case tkInt64: case tkChar: case tkWChar: case tkString: case tkLString:
        case tkWString: case tkUString: case tkVariant: case tkEnumeration:
            return xmAttribute;
        case tkFloat:
            if (Type == &DateTimeTypeInfo()) return xmDateTime;
            if (Type == &DateTypeInfo()) return xmDate;
            if (Type == &TimeTypeInfo()) return xmTime;
            return xmAttribute;
        case tkClass:
            return xmObject;
        case tkArray: case tkDynArray:
            if (!Type->Length || !Type->At || !Type->ElementType) throw EHtXML("Unknown array type");
            return xmArray;
        case tkRecord:
            return Type->Record ? xmRecord : xmSkipped;
        default:
            return xmSkipped;
    }
}

UString HtXMLAttrText(const TValue& Value, bool UpperCase) {
    const TTypeInfo* t = Value.Type();
    const Variant v = Value.AsVariant();
    UString s;
    if (t->Kind == tkEnumeration) {
        // A Boolean Variant reads as -1 for True; its ordinal is 1.
        s = GetEnumName(t, t->IsBoolean() ? int32_t(v.AsBoolean()) : v.AsInteger());
        return UpperCase ? rtl::UpperCase(s) : s;
    }
    if (t->Kind == tkFloat && t->FloatType != ftCurr) {
        // The default form, with a point whatever the locale's separator.
        s = FloatToStr(v.AsDouble());
        for (UChar& c : s)
            if (c == u',') c = u'.';
        return s;
    }
    return VarToStr(v);
}

std::vector<THtXMLMember> HtXMLObjectMembers(TObject* O) {
    std::vector<THtXMLMember> r;
    if (!O) return r;
    auto visible = [](const TDataMemberInfo& m) {
        return (m.Visibility == mvPublic || m.Visibility == mvPublished) && m.ValueGetter && m.Type;
    };
    for (const TClass* cls = O->ClassType(); cls; cls = cls->ClassParent()) {
        const TClassTypeInfo* info = GetClassInfo(cls);
        if (!info) continue;
        for (const TFieldInfo& f : info->DeclaredFields())
            if (visible(f)) r.push_back({f.Name, f.GetTValue(O)});
        for (const TPropInfo& p : info->DeclaredProperties())
            if (!p.IsIndexed() && visible(p)) r.push_back({p.Name, p.GetTValue(O)});
    }
    return r;
}

std::vector<THtXMLMember> HtXMLRecordMembers(const TValue& R) {
    std::vector<THtXMLMember> r;
    if (!R.Type() || !R.Type()->Record) return r;
    for (const TRecordFieldInfo& f : R.Type()->Record->Fields) r.push_back({f.Name, R.Field(f.Name)});
    return r;
}

}  // namespace qmt
