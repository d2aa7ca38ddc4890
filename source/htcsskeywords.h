// CSS keyword enumerations: one enumeration a property, each member named by
// its keyword behind a short prefix, so that IsEnum2(prefix, word) finds it.
// Shared by the CSS parser (which precomputes keywords) and the computed style.
#pragma once
#include <cstdint>
#include "rtl/enums.h"
#include "rtl/sets.h"

namespace qmt {

enum TMeasureUnit : uint8_t {
    muPX, muPercent, muIN, muMM, muPt, muCM, muEM, muEX, muPC, muMS, muS, muREM, muVW, muVH, muDeg, muNone
};
// The strings repeat the enumerators in the same order, as in the other lists here. Position is
// the only link between the two, so a member that is added or moved needs the same edit in both.
QMT_ENUM_NAMES(TMeasureUnit, "muPX", "muPercent", "muIN", "muMM", "muPt", "muCM", "muEM", "muEX", "muPC",
               "muMS", "muS", "muREM", "muVW", "muVH", "muDeg", "muNone")

enum TDisplayStyle : uint8_t {
    // dsInline is 0 and dsNone is 3, so a zeroed value means an inline element, not a hidden one.
    dsInline, dsBlock, dsInlineBlock, dsNone, dsTable, dsTableRow, dsTableRowGroup, dsTableCell,
    dsListItem, dsFlex, dsInlineFlex, dsInlineTable
};
QMT_ENUM_NAMES(TDisplayStyle, "dsInline", "dsBlock", "dsInlineBlock", "dsNone", "dsTable", "dsTableRow",
               "dsTableRowGroup", "dsTableCell", "dsListItem", "dsFlex", "dsInlineFlex", "dsInlineTable")

enum THAlign : uint8_t {
    // thInherit comes first, so a zeroed alignment inherits. In the enumerations below that have
    // an inherit member it comes later, and zero is a real keyword there.
    thInherit, thStart, thEnd, thLeftJustify, thRightJustify, thCenter, thJustify, thXCenter
};
QMT_ENUM_NAMES(THAlign, "thInherit", "thStart", "thEnd", "thLeftJustify", "thRightJustify", "thCenter",
               "thJustify", "thXCenter")

enum TVAlign : uint8_t {
    vaBaseLine, vaTop, vaBottom, vaMiddle, vaSub, vaSuper, vaTextTop, vaTextBottom
};
// Zero is vaBaseLine, which is also the initial value of vertical-align in CSS.
QMT_ENUM_NAMES(TVAlign, "vaBaseLine", "vaTop", "vaBottom", "vaMiddle", "vaSub", "vaSuper", "vaTextTop",
               "vaTextBottom")

enum TWhiteSpace : uint8_t { wsNormal, wsNowrap, wsPre, wsPreLine, wsPreWrap, wsInherit };
// wsInherit is last here, so a zeroed value is wsNormal.
QMT_ENUM_NAMES(TWhiteSpace, "wsNormal", "wsNowrap", "wsPre", "wsPreLine", "wsPreWrap", "wsInherit")

enum TCSSTextTransform : uint8_t { cttNone, cttLowerCase, cttUpperCase, cttCapitalize, cttInherit };
QMT_ENUM_NAMES(TCSSTextTransform, "cttNone", "cttLowerCase", "cttUpperCase", "cttCapitalize", "cttInherit")

enum TCSSDraggable : uint8_t { dgFalse, dgTrue, dgAuto };
// dgFalse and dgTrue are 0 and 1, like a bool, but dgAuto is 2: a plain truth test would take auto
// for true.
QMT_ENUM_NAMES(TCSSDraggable, "dgFalse", "dgTrue", "dgAuto")

enum TCSSTextOverflow : uint8_t { toClip, toEllipsis };
QMT_ENUM_NAMES(TCSSTextOverflow, "toClip", "toEllipsis")

enum TCSSDirection : uint8_t { cdLTR, cdRTL, cdInherit };
// cdRTL makes a printed select draw its value from right to left; cdInherit is a value of its own
// and does not count as either direction.
QMT_ENUM_NAMES(TCSSDirection, "cdLTR", "cdRTL", "cdInherit")

enum TMeasureFlag : uint8_t { mfNotAuto, mfInherit, mfInitial, mfLeft, mfRight, mfCenter, mfTop, mfBottom,
    // These flags are kept in a TMeasureFlags set, so one measure can carry several. The values
    // run from 0 to 9, within the 16 the set allows.
    mfChanged, mfZero };
QMT_ENUM_NAMES(TMeasureFlag, "mfNotAuto", "mfInherit", "mfInitial", "mfLeft", "mfRight", "mfCenter", "mfTop",
    "mfBottom", "mfChanged", "mfZero")

enum TLineStyle : uint8_t { lsNone, lsHidden, lsSolid, lsDotted, lsDashed, lsDouble, lsGroove, lsRidge, lsInset,
    lsOutset };
// HasOwnBorder tests for lsNone alone, so a side with lsHidden and a width above zero counts as a
// border.
QMT_ENUM_NAMES(TLineStyle, "lsNone", "lsHidden", "lsSolid", "lsDotted", "lsDashed", "lsDouble", "lsGroove",
    "lsRidge", "lsInset", "lsOutset")

enum TGradientDirection : uint8_t { gsTop, gsLeft, gsRight, gsBottom, gsTopLeft, gsTopRight, gsBottomLeft,
    gsBottomRight };
QMT_ENUM_NAMES(TGradientDirection, "gsTop", "gsLeft", "gsRight", "gsBottom", "gsTopLeft", "gsTopRight",
    "gsBottomLeft", "gsBottomRight")

enum TBackgroundRepeat : uint8_t { brRepeat, brRepeatX, brRepeatY, brNoRepeat, brInherit };
// The prefix br is shared with TCSSBoxReflect below. Unscoped enumerators live in one namespace,
// so a new member must not repeat a name of either.
QMT_ENUM_NAMES(TBackgroundRepeat, "brRepeat", "brRepeatX", "brRepeatY", "brNoRepeat", "brInherit")

enum TBackgroundOrigin : uint8_t { boPaddingBox, boBorderBox, boContentBox };
QMT_ENUM_NAMES(TBackgroundOrigin, "boPaddingBox", "boBorderBox", "boContentBox")

enum TBackgroundAttachment : uint8_t { baScroll, baFixed, baInherit };
QMT_ENUM_NAMES(TBackgroundAttachment, "baScroll", "baFixed", "baInherit")

enum TBackgroundSize : uint8_t { bsAuto, bsSize, bsCover, bsContain };
// The prefix bs is shared with TBoxSizing; bsContain here and bsContentbox there are told apart by
// the full name, so a lookup also needs the right type.
QMT_ENUM_NAMES(TBackgroundSize, "bsAuto", "bsSize", "bsCover", "bsContain")

enum TTransformType : uint8_t { ttNone, ttTranslate, ttTranslateX, ttTranslateY, ttTranslateZ, ttTranslate3d,
    ttRotate, ttRotateX, ttSkew, ttScale, ttScaleX, ttScaleY, ttMatrix, ttSkewX, ttSkewY };
// ttNone is 0, so a zeroed entry transforms nothing.
QMT_ENUM_NAMES(TTransformType, "ttNone", "ttTranslate", "ttTranslateX", "ttTranslateY", "ttTranslateZ",
    "ttTranslate3d", "ttRotate", "ttRotateX", "ttSkew", "ttScale", "ttScaleX", "ttScaleY", "ttMatrix", "ttSkewX",
    "ttSkewY")

enum TCSSBoxReflect : uint8_t { brNone, brBelow, brAbove, brLeft, brRight };
QMT_ENUM_NAMES(TCSSBoxReflect, "brNone", "brBelow", "brAbove", "brLeft", "brRight")

enum TElementPosition : uint8_t { epStatic, epRelative, epAbsolute, epFixed, epInherit, epRunning };
QMT_ENUM_NAMES(TElementPosition, "epStatic", "epRelative", "epAbsolute", "epFixed", "epInherit", "epRunning")

enum TFloat : uint8_t { fNone, fLeft, fRight, fInherit };
// The prefix is a bare f, as in class fields such as fStyle: a field called fLeft would hide the
// enumerator inside its class.
QMT_ENUM_NAMES(TFloat, "fNone", "fLeft", "fRight", "fInherit")

enum TElementClear : uint8_t { ecLeft, ecRight };
// There is no member for none or both: TElementClears is a set, where empty means neither side and
// two members mean both. The prefix ec is shared with TElementCursor.
QMT_ENUM_NAMES(TElementClear, "ecLeft", "ecRight")

enum TBorderCollapse : uint8_t { bcSeparate, bcCollapse, bcInherit };
QMT_ENUM_NAMES(TBorderCollapse, "bcSeparate", "bcCollapse", "bcInherit")

enum TElementOverflow : uint8_t { eoVisible, eoHidden, eoScroll, eoAuto, eoInherit };
// eoHidden is what keeps a text area's memo without a vertical scroll bar; every other value gives
// it one.
QMT_ENUM_NAMES(TElementOverflow, "eoVisible", "eoHidden", "eoScroll", "eoAuto", "eoInherit")

enum TListStyleType : uint8_t { lstCircle, lstNone, lstDisk, lstSquare, lstDecimal, lstLowerAlpha, lstUpperAlpha,
    lstLowerLatin, lstUpperLatin, lstLowerRoman, lstUpperRoman };
// Zero is lstCircle, not lstNone, so a zeroed value still asks for a marker.
QMT_ENUM_NAMES(TListStyleType, "lstCircle", "lstNone", "lstDisk", "lstSquare", "lstDecimal", "lstLowerAlpha",
    "lstUpperAlpha", "lstLowerLatin", "lstUpperLatin", "lstLowerRoman", "lstUpperRoman")

enum TCSSWordWrap : uint8_t { wwNormal, wwBreakWord };
QMT_ENUM_NAMES(TCSSWordWrap, "wwNormal", "wwBreakWord")

enum TFlexDirection : uint8_t { fdRow, fdRowReverse, fdColumn, fdColumnReverse };
QMT_ENUM_NAMES(TFlexDirection, "fdRow", "fdRowReverse", "fdColumn", "fdColumnReverse")

enum TBoxSizing : uint8_t { bsContentbox, bsBorderbox, bsPaddingbox, bsInherit };
QMT_ENUM_NAMES(TBoxSizing, "bsContentbox", "bsBorderbox", "bsPaddingbox", "bsInherit")

enum TElementCursor : uint8_t { ecAuto, ecCrossHair, ecDefault, ecPointer, ecText };
QMT_ENUM_NAMES(TElementCursor, "ecAuto", "ecCrossHair", "ecDefault", "ecPointer", "ecText")

enum TElementResize : uint8_t { erNone, erBoth, erHorizontal, erVertical };
QMT_ENUM_NAMES(TElementResize, "erNone", "erBoth", "erHorizontal", "erVertical")

enum TCSSPageBreak : uint8_t { pbAuto, pbAlways, pbAvoid, pbLeft, pbRight, pbInherit };
// pbLeft and pbRight name page sides, unlike fLeft and fRight, which name sides of a box.
QMT_ENUM_NAMES(TCSSPageBreak, "pbAuto", "pbAlways", "pbAvoid", "pbLeft", "pbRight", "pbInherit")

enum TCSSTableLayout : uint8_t { tlAuto, tlFixed };
QMT_ENUM_NAMES(TCSSTableLayout, "tlAuto", "tlFixed")

enum TCSSVisibility : uint8_t { cvVisible, cvHidden };
QMT_ENUM_NAMES(TCSSVisibility, "cvVisible", "cvHidden")

enum TCSSAppearance : uint8_t { caNone, caButton, caCheckbox, caRadio };
QMT_ENUM_NAMES(TCSSAppearance, "caNone", "caButton", "caCheckbox", "caRadio")

enum TCSSPointerEvents : uint8_t { peAuto, peNone };
QMT_ENUM_NAMES(TCSSPointerEvents, "peAuto", "peNone")

enum TCSSTiming : uint8_t { tmEase, tmEaseIn, tmEaseOut, tmEaseInOut, tmLinear };
QMT_ENUM_NAMES(TCSSTiming, "tmEase", "tmEaseIn", "tmEaseOut", "tmEaseInOut", "tmLinear")

enum TCSSOrientation : uint8_t { coPortrait, coLandscape, coDefault };
// coDefault is last, so a zeroed value is coPortrait and the default has to be set on purpose.
QMT_ENUM_NAMES(TCSSOrientation, "coPortrait", "coLandscape", "coDefault")

enum TCSSPseudoClass : uint8_t { pcNone, pcLink, pcHover, pcActive, pcVisited, pcFocus, pcBefore, pcAfter,
    // Set members are found by value, so the order is free, but the values now run from 0 to 18
    // and need the 32 places of TCSSPseudo; from pcTarget, which is 16, they would not fit in 16.
    pcFirstLetter, pcFirstChild, pcLastChild, pcOnlyChild, pcNthChild, pcFirstOfType, pcChecked, pcEmpty,
    pcTarget, pcValid, pcInvalid };
QMT_ENUM_NAMES(TCSSPseudoClass, "pcNone", "pcLink", "pcHover", "pcActive", "pcVisited", "pcFocus", "pcBefore",
    "pcAfter", "pcFirstLetter", "pcFirstChild", "pcLastChild", "pcOnlyChild", "pcNthChild", "pcFirstOfType",
    "pcChecked", "pcEmpty", "pcTarget", "pcValid", "pcInvalid")

using TMeasureFlags = rtl::TSet<TMeasureFlag, 16>;
using TElementClears = rtl::TSet<TElementClear, 8>;
// Pseudo-classes and pseudo-elements of selectors; the computed style keeps
// the ones its element is in now.
using TCSSPseudo = rtl::TSet<TCSSPseudoClass, 32>;

}  // namespace qmt
