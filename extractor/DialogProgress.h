#pragma once
#include <cstdint>

#include "ExtractionProgress.h"
#include "SfxUi.h"

struct SfxContext;

// Moves the progress bars of the main and the progress dialog while the
// payload is read: the share of the program file consumed so far, in
// percent. Both bars share one last percentage and only ever advance.
class DialogProgress : public ExtractionProgress {
public:
    explicit DialogProgress(SfxContext& ctx) : m_ctx(ctx) {}

    void onProgress(uint32_t consumed, uint32_t produced) override;

private:
    void advance(UiWindow dialog, unsigned percent);

    SfxContext& m_ctx;
    uint32_t m_consumed = 0;
    unsigned m_lastPercent = 0;
};
