#pragma once
// Whether touch controls are on. It lives beside the settings because the key bindings read it
// and the settings must not depend on the widget kit; the touch layout itself is in the ui.

#include <cstdint>

namespace qm::touch {

// Interface state of the main thread, fed by the frame update once per frame.
extern thread_local std::uint8_t MODE;  // the touch-mode setting: 0 automatic, 1 always on, 2 always off
extern thread_local bool SEEN;          // a touch was seen in this run, or "QUILLMERE_TOUCH" is set

bool active();

}  // namespace qm::touch
