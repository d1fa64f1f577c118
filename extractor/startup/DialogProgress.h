#pragma once
#include <cstdint>

#include "extraction/SfxUi.h"
#include "payload/ExtractionProgress.h"

// Moves the progress bars of the main and the progress dialog, as far as
// the user interface has them open, while the payload is read: the share
// of the program file (programSize bytes) consumed so far, in percent. Both
// bars share one last percentage and only ever advance.
class DialogProgress : public ExtractionProgress {
public:
    DialogProgress(SfxUi& ui, int64_t programSize) : m_ui(ui), m_programSize(programSize) {}

    void onProgress(uint32_t consumed, uint32_t produced) override;

private:
    void advance(UiWindow dialog, unsigned percent);

    SfxUi& m_ui;
    const int64_t m_programSize;
    uint32_t m_consumed = 0;
    unsigned m_lastPercent = 0;
};
