// Process-wide XML resources by code page: a host registers, for example,
// localised texts once per code page and looks the right one up later.
#pragma once
#include <cstdint>
#include "htxml.h"
#include "rtl/ustring.h"

namespace qmt {

// Parses XML and files it under its root's "codepage" attribute as written
// ("0" when missing or empty). The first resource of a code page stays; a
// later one is freed. Parser errors pass out and nothing is registered.
void HtRegisterResource(const UString& XML);
// The resource of CodePage, or nil; the registry keeps it.
THtXMLNode* HtGetResource(int32_t CodePage);

void htresource_Finalization();

}  // namespace qmt
