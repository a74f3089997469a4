#pragma once

class QScrollArea;
class QWidget;

namespace site_shell {

// A vertical scroll area that lets what lies behind it show: no frame, no horizontal bar, a
// transparent viewport, its content resized with it.
QScrollArea *transparentScrollArea(QWidget *parent = nullptr);

} // namespace site_shell
