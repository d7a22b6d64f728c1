/*
 * Declares how symbols of an icon font become Qt images: a code point from the constants, a colour
 * and a size go in, a pixmap or an icon comes out. The colour is a plain argument, so whoever
 * shows the image has to ask for a new one when the colour changes.
 */
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace cuevane {

// Glyphs of the Material Icons font embedded in the library.
namespace MaterialIcon {
// Each code fits one char16_t, so a glyph is a single UTF-16 unit. deleteIcon and publicIcon need
// their suffix because delete and public are C++ keywords.
constexpr char16_t add = 0xe145, arrowBack = 0xe5c4, check = 0xe5ca, clearAll = 0xe0b8, contentCopy = 0xe14d, deleteIcon = 0xe872,
                   dns = 0xe875, download = 0xf090, edit = 0xe3c9, flashOn = 0xe3e7, importExport = 0xe0c3, list = 0xe896,
                   pause = 0xe034, playArrow = 0xe037, playCircle = 0xe1c4, playlistPlay = 0xe05f, refresh = 0xe5d5,
                   settings = 0xe8b8, share = 0xe80d, skipNext = 0xe044, skipPrevious = 0xe045, stop = 0xe047, timer = 0xe425,
                   timerOff = 0xe426, uploadFile = 0xe9fc, visibility = 0xe8f4, visibilityOff = 0xe8f5, warning = 0xe002,
                   palette = 0xe40a, image = 0xe3f4, wallpaper = 0xe1bc, clear = 0xe14c, folder = 0xe2c7, link = 0xe157,
                   preview = 0xf1c5, checkCircle = 0xe86c, sensors = 0xe51e, notificationsActive = 0xe7f7, publicIcon = 0xe80b;
}

QFont materialIconFont(int pixelSize);
QPixmap materialPixmap(char16_t glyph, const QColor& color, int size);
QIcon materialIcon(char16_t glyph, const QColor& color, int size = 24);
// One frame of a small spinning progress indicator.
QPixmap spinnerPixmap(const QColor& color, int size, int angle);

}  // namespace cuevane
