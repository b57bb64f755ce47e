#pragma once

// The roles the window's own widgets report to assistive technology, where Qt's default for the
// class they derive from would say something else: the address entry is a QFrame, which Qt
// reports with the role of a top-level frame, and the window is a plain QWidget, which Qt
// reports as a filler. A screen reader then announced a window inside the window and no window
// at all.

namespace pairvane {

// Makes Qt ask for these roles first. Safe to call any number of times; every widget whose role
// it sets calls it in its constructor, so the roles hold wherever the widget is made.
void useAccessibleRoles();

}  // namespace pairvane
