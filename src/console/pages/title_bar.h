#pragma once

class QFrame;
class QHBoxLayout;
class QWidget;

namespace cuevane {

// The band at the top of a screen; its row is returned for the screen to fill.
QFrame* makeTitleBar(QWidget* parent, QHBoxLayout*& row);

}  // namespace cuevane
