#pragma once

// Colours as the settings keep them: a 32-bit value that is either an RGB
// colour (red in the low byte) or, with the high byte 0xFF, one of the
// desktop's system colours by number. Stored values keep this form so that
// settings written by the original program read the same.

#include <QColor>
#include <QtGlobal>

using TColor = qint32;

namespace kv
{

constexpr TColor SystemColor(int index)
{
    return TColor(quint32(0xFF000000u) | quint32(index));
}

constexpr TColor RGBColor(int r, int g, int b)
{
    return TColor(quint32(r & 0xFF) | (quint32(g & 0xFF) << 8) | (quint32(b & 0xFF) << 16));
}

// The display colour of a stored colour; system colours come from the
// application's palette.
QColor ColorToQColor(TColor color);

} // namespace kv

constexpr TColor clBlack = kv::RGBColor(0, 0, 0);
constexpr TColor clMaroon = kv::RGBColor(0x80, 0, 0);
constexpr TColor clGreen = kv::RGBColor(0, 0x80, 0);
constexpr TColor clNavy = kv::RGBColor(0, 0, 0x80);
constexpr TColor clPurple = kv::RGBColor(0x80, 0, 0x80);
constexpr TColor clTeal = kv::RGBColor(0, 0x80, 0x80);
constexpr TColor clRed = kv::RGBColor(0xFF, 0, 0);
constexpr TColor clBlue = kv::RGBColor(0, 0, 0xFF);
constexpr TColor clFuchsia = kv::RGBColor(0xFF, 0, 0xFF);
constexpr TColor clWhite = kv::RGBColor(0xFF, 0xFF, 0xFF);
constexpr TColor clGray = kv::RGBColor(0x80, 0x80, 0x80);
constexpr TColor clSilver = kv::RGBColor(0xC0, 0xC0, 0xC0);
constexpr TColor clNone = TColor(0x1FFFFFFF);
constexpr TColor clDefault = TColor(0x20000000);

constexpr TColor clWindow = kv::SystemColor(5);
constexpr TColor clWindowFrame = kv::SystemColor(6);
constexpr TColor clWindowText = kv::SystemColor(8);
constexpr TColor clHighlight = kv::SystemColor(13);
constexpr TColor clBtnFace = kv::SystemColor(15);
constexpr TColor clHighlightText = kv::SystemColor(14);
constexpr TColor clInfoBk = kv::SystemColor(24);
constexpr TColor clHotLight = kv::SystemColor(26);
