// One page of paged output.
#pragma once
#include <cstdint>
#include <vector>
#include "htcsskeywords.h"
#include "rtl/object.h"
#include "rtl/streams.h"
#include "rtl/ustring.h"

namespace qmt {

class THtImage;

class THtPage;

class THtPageClass : public rtl::TClass {
public:
    using rtl::TClass::TClass;
    virtual THtPage* Create(float AWidthMM, float AHeightMM, int32_t ANumber, int32_t ADPI) const;
};

// One page of paged output; paged back-ends override the exports.
class THtPage : public rtl::TObject {
public:
    static const THtPageClass& StaticClass();
    const THtPageClass* ClassType() const override;

    THtPage(float AWidthMM, float AHeightMM, int32_t ANumber, int32_t ADPI);

    virtual THtImage* AsImage(int32_t AWidth, int32_t DPI);
    virtual rtl::UString AsMetaFileString();
    virtual std::vector<uint8_t> AsMetaFileBytes();
    // Raises "Metafile is not implemented for class " plus the class name.
    virtual rtl::TObject* AsMetaFile();
    void SavetoFile(const rtl::UString& FileName, const rtl::UString& FileFormat);

    int32_t Number = 0;
    float WidthMM = 0;
    float HeightMM = 0;
    int32_t WidthPx = 0;
    int32_t HeightPx = 0;
    int32_t DPI = 0;
    TCSSOrientation Orientation = coPortrait;
};

}  // namespace qmt
