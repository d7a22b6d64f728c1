/*
 * Declares the window manager for QWidget windows, which uses an optional ScreenInfo for placing
 * them. The pointer is not owned and must outlive its use here; with null, prepare() does not move
 * the window.
 */
#pragma once

#include "platform/window_manager.h"

namespace cuevane {

class ScreenInfo;

class QtWindowManager final : public WindowManager {
public:
    explicit QtWindowManager(const ScreenInfo* screens = nullptr) : screens_(screens) {}
    void setScreenInfo(const ScreenInfo* screens) { screens_ = screens; }
    void prepare(QWidget& window, const WindowOptions& options) override;
    void showAndFocus(QWidget& window) override;

private:
    const ScreenInfo* screens_;
};

}  // namespace cuevane
