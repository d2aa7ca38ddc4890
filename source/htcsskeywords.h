// CSS keyword enumerations: one enumeration a property, each member named by
// its keyword behind a short prefix, so that IsEnum2(prefix, word) finds it.
// Shared by the CSS parser (which precomputes keywords) and the computed style.
#pragma once
#include <cstdint>
#include "rtl/enums.h"

namespace qmt {

enum TMeasureUnit : uint8_t {
    muPX, muPercent, muIN, muMM, muPt, muCM, muEM, muEX, muPC, muMS, muS, muREM, muVW, muVH, muDeg, muNone
};
QMT_ENUM_NAMES(TMeasureUnit, "muPX", "muPercent", "muIN", "muMM", "muPt", "muCM", "muEM", "muEX", "muPC",
               "muMS", "muS", "muREM", "muVW", "muVH", "muDeg", "muNone")

enum TDisplayStyle : uint8_t {
    dsInline, dsBlock, dsInlineBlock, dsNone, dsTable, dsTableRow, dsTableRowGroup, dsTableCell,
    dsListItem, dsFlex, dsInlineFlex, dsInlineTable
};
QMT_ENUM_NAMES(TDisplayStyle, "dsInline", "dsBlock", "dsInlineBlock", "dsNone", "dsTable", "dsTableRow",
               "dsTableRowGroup", "dsTableCell", "dsListItem", "dsFlex", "dsInlineFlex", "dsInlineTable")

enum THAlign : uint8_t {
    thInherit, thStart, thEnd, thLeftJustify, thRightJustify, thCenter, thJustify, thXCenter
};
QMT_ENUM_NAMES(THAlign, "thInherit", "thStart", "thEnd", "thLeftJustify", "thRightJustify", "thCenter",
               "thJustify", "thXCenter")

enum TVAlign : uint8_t {
    vaBaseLine, vaTop, vaBottom, vaMiddle, vaSub, vaSuper, vaTextTop, vaTextBottom
};
QMT_ENUM_NAMES(TVAlign, "vaBaseLine", "vaTop", "vaBottom", "vaMiddle", "vaSub", "vaSuper", "vaTextTop",
               "vaTextBottom")

enum TWhiteSpace : uint8_t { wsNormal, wsNowrap, wsPre, wsPreLine, wsPreWrap, wsInherit };
QMT_ENUM_NAMES(TWhiteSpace, "wsNormal", "wsNowrap", "wsPre", "wsPreLine", "wsPreWrap", "wsInherit")

enum TCSSTextTransform : uint8_t { cttNone, cttLowerCase, cttUpperCase, cttCapitalize, cttInherit };
QMT_ENUM_NAMES(TCSSTextTransform, "cttNone", "cttLowerCase", "cttUpperCase", "cttCapitalize", "cttInherit")

enum TCSSDraggable : uint8_t { dgFalse, dgTrue, dgAuto };
QMT_ENUM_NAMES(TCSSDraggable, "dgFalse", "dgTrue", "dgAuto")

enum TCSSTextOverflow : uint8_t { toClip, toEllipsis };
QMT_ENUM_NAMES(TCSSTextOverflow, "toClip", "toEllipsis")

enum TCSSDirection : uint8_t { cdLTR, cdRTL, cdInherit };
QMT_ENUM_NAMES(TCSSDirection, "cdLTR", "cdRTL", "cdInherit")

}  // namespace qmt
