#pragma once

#include <QString>

// The text of the map page and of the scripts the program runs in it. Pure
// functions: no widgets, no web engine, callable from any thread.

// Where the map stands before the first position arrives, and where a
// position of (0, 0) (no fix) sends it.
inline constexpr double kMapHomeLatitude = 37.409571;
inline constexpr double kMapHomeLongitude = 127.129253;
// The zoom level the page passes to MapMoveToAuto.
inline constexpr int kMapMoveLevel = 9;

// The page template filled in (its scripts come from the resources under
// "qrc:/map"; the page is loaded with the base address "qrc:/") with a position (six decimals each) and a
// level: the document-ready code calls MapMoveToAuto latitude first.
QString mapPageHtml(double latitude, double longitude, int level);

// The page's content security policy, for the page's own script as
// mapPageHtml writes it between its <script> tags.
QString mapPagePolicy(const QString& pageScript);

// The update script: go() takes the longitude first, as the program has
// always sent it, each in fixed notation with five decimals.
QString goScript(double latitude, double longitude);

// `text` as a double-quoted JavaScript string literal that is also safe
// inside an HTML <script> element (no "</script>", no line terminators).
QString jsStringLiteral(const QString& text);
