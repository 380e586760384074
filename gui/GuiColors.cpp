#include "gui/GuiColors.h"

#include <QGuiApplication>
#include <QPalette>

namespace kv
{

QColor ColorToQColor(TColor color)
{
    const quint32 value = quint32(color);
    if (color == clNone)
        return QColor();
    if ((value & 0xFF000000u) != 0xFF000000u)
        return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
    const QPalette palette = QGuiApplication::palette();
    switch (value & 0xFF) {
    case 5:
        return palette.color(QPalette::Base);
    case 6:
        return palette.color(QPalette::Dark);
    case 8:
        return palette.color(QPalette::Text);
    case 13:
        return palette.color(QPalette::Highlight);
    case 14:
        return palette.color(QPalette::HighlightedText);
    case 24:
        return palette.color(QPalette::ToolTipBase);
    case 26:
        return palette.color(QPalette::Link);
    default:
        return palette.color(QPalette::WindowText);
    }
}

} // namespace kv
