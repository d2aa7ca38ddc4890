// Declarations shared by the sections of htmldraw.
#pragma once
#include "htmldraw.h"

namespace qmt {

// One unit of a document-order key in the stored integer.
constexpr int64_t HtKeyUnit = 10000;
// The most style sheets one parse fetches through @import.
constexpr int32_t HtMaxImports = 256;

// N as an element, or nil when it is another kind of node.
TElement* AsElement(THtNode* N);

// How many elements have been made so far, in every document. A restyle
// trusts the styled subtrees of a document only when none was made since
// its last restyle: a new element may have joined a subtree without notice.
uint64_t HtElementsMade();
// Clears efSubtreeStyled on E and the ancestors that have it.
void HtSubtreeUnstyled(THtNode* E);

// The element-class registry, made with the standard classes on first use.
TElementClasses* HtElementClasses();

// Whether Url, made absolute against Base when relative, names a local file.
bool HtIsLocalURL(const UString& Url, const UString& Base);
// Whether a document loaded from File is remote (http or https).
bool HtIsRemoteFile(const UString& File);

// Takes Doc off the animation thread when the thread exists.
void HtUnregisterAnimatedDoc(THtDocument* Doc);

// Drops Doc's image loads and waits for a fetch of it under way.
void HtWaitImageLoads(THtDocument* Doc);
// Whether Doc has image loads that are not yet delivered.
bool HtLoadingImages(THtDocument* Doc);

}  // namespace qmt
