// The faces the Qt side's text falls back to.
#pragma once

#include <QFont>

// `font` with the faces its text falls back to named after the face it names: Liberation Sans
// (Arial's widths; Debian's fonts-liberation, which the package depends on), then the desktop's
// sans-serif face. Without them fontconfig shows a missing face in whatever face it likes best,
// which on a system with only the Liberation fonts is Liberation Mono. A font that already names
// more than one face is returned as it is. Forms apply it to themselves and all their controls
// when first shown; message boxes are shown in the font of the form they belong to.
QFont WithFallbackFaces(QFont font);
