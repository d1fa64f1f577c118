#include "startup/DialogProgress.h"

void DialogProgress::onProgress(uint32_t consumed, uint32_t) {
    m_consumed += consumed;
    // The denominator is the whole program file, so the bars stop a little
    // short of 100; the driver and the main dialog finish them.
    if (m_programSize <= 0) return;
    auto percent = static_cast<unsigned>(static_cast<double>(m_consumed) /
                                         static_cast<double>(m_programSize) * 100.0);
    advance(m_ui.openDialogs().main, percent);
    advance(m_ui.openDialogs().progress, percent);
}

void DialogProgress::advance(UiWindow dialog, unsigned percent) {
    if (!dialog || percent <= m_lastPercent) return;
    m_ui.setProgressBar(dialog, static_cast<int>(percent));
    m_lastPercent = percent;
}
