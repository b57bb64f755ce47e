#pragma once

// What every start of the program does around its window: the application's names, version,
// desktop entry and icon, held keys that press a button once, and the window itself on the network
// link.

#include "app/main_window.h"

#include <memory>

namespace pairvane {

// Call once, right after the QApplication is made.
void setUpApplication();

// frmMain on the network link. If it cannot be made, says why in a box and returns nothing.
std::unique_ptr<TfrmMain> createMainWindow();

}  // namespace pairvane
