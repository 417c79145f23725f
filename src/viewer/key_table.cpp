/*
 * Holds the viewer's keys as data and turns them into shortcuts and help names. The constructor
 * copies the rows and binds each distinct key once; a press then goes through dispatch(), which
 * offers the key to the rows from top to bottom. The order of the rows therefore decides who gets
 * a shared key first. The name functions read the same rows, so the keys shown to the user follow
 * the bindings.
 */
#include "viewer/key_table.h"

#include "map/map_view.h"
#include "viewer/export_marks.h"
#include "viewer/library_room.h"
#include "viewer/main_window.h"
#include "viewer/playing_speed.h"
#include "viewer/trip_mode.h"
#include "viewer/view_modes.h"

#include <QShortcut>

const QList<KeyRow>& viewerKeyRows()
{
    using W = MainWindow;
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // Where a key stands in two rows, moving one above the other changes which action is tried
    // first.
    static const QList<KeyRow> rows = {
        {{Qt::Key_Space}, ExtraText::KeyPlayPause, &W::togglePlay},
        {{Qt::Key_Left}, ExtraText::KeyBack5, [](W& w) { return w.seekBy(-5000); }, KeyRow::Repeats},
        {{Qt::Key_Right}, ExtraText::KeyForward5, [](W& w) { return w.seekBy(5000); }, KeyRow::Repeats},
        {{Qt::SHIFT | Qt::Key_Left}, ExtraText::KeyBack1, [](W& w) { return w.seekBy(-1000); }, KeyRow::Repeats},
        {{Qt::SHIFT | Qt::Key_Right}, ExtraText::KeyForward1, [](W& w) { return w.seekBy(1000); }, KeyRow::Repeats},
        {{Qt::Key_Period}, ExtraText::KeyNextFrame, [](W& w) { return w.stepOneFrame(1); }, KeyRow::Repeats},
        {{Qt::Key_Comma}, ExtraText::KeyPreviousFrame, [](W& w) { return w.stepOneFrame(-1); }, KeyRow::Repeats},
        {{Qt::Key_V}, ExtraText::KeyViewMode, [](W& w) { w.viewModes()->cycle(); }},
        {{Qt::Key_BracketRight}, ExtraText::KeyFaster, [](W& w) { w.speed()->step(1); }},
        {{Qt::Key_BracketLeft}, ExtraText::KeySlower, [](W& w) { w.speed()->step(-1); }},
        {{Qt::Key_Backspace}, ExtraText::KeyNormalSpeed, [](W& w) { w.speed()->reset(); }},
        {{Qt::Key_Home}, ExtraText::KeyClipStart, &W::seekToClipStart},
        {{Qt::Key_End}, ExtraText::KeyClipEnd, &W::seekToClipEnd},
        {{Qt::Key_PageUp}, ExtraText::KeyPreviousClip, &W::OnSlotspre_file},
        {{Qt::Key_PageDown}, ExtraText::KeyNextClip, &W::OnSlotsnext_file},
        {{Qt::Key_Up}, ExtraText::KeyVolumeUp, [](W& w) { return w.stepVolume(1); }, KeyRow::Repeats},
        {{Qt::Key_Down}, ExtraText::KeyVolumeDown, [](W& w) { return w.stepVolume(-1); }, KeyRow::Repeats},
        {{Qt::Key_M}, ExtraText::KeyMute, &W::toggleMute},
        {{Qt::Key_F, Qt::Key_Return, Qt::Key_Enter}, ExtraText::KeyFullScreen, &W::toggleFullScreen},
        {{Qt::Key_Escape}, ExtraText::KeyEscape, &W::escape},
        // Esc leaves full screen first; only a further Esc clears the marks.
        {{Qt::Key_Escape}, ExtraText::KeyClearMarks, [](W& w) { return w.exportMarks()->clear(); }},
        {{Qt::Key_I}, ExtraText::KeySetIn, [](W& w) { return w.exportMarks()->setIn(); }},
        {{Qt::Key_O}, ExtraText::KeySetOut, [](W& w) { return w.exportMarks()->setOut(); }},
        {{Qt::CTRL | Qt::Key_E}, ExtraText::KeyExport, [](W& w) { return w.exportMarks()->openDialog(); }},
        {{Qt::Key_Plus, Qt::Key_Equal}, ExtraText::KeyZoomIn, [](W& w) { return w.zoomBy(1); }, KeyRow::Repeats},
        {{Qt::Key_Minus}, ExtraText::KeyZoomOut, [](W& w) { return w.zoomBy(-1); }, KeyRow::Repeats},
        {{Qt::Key_0}, ExtraText::KeyZoomOne, [](W& w) { return w.zoomBy(0); }},
        {{Qt::Key_P}, ExtraText::KeyPan, &W::togglePan},
        {{Qt::CTRL | Qt::Key_S}, ExtraText::KeySnapshot, &W::snapshotByKey},
        {{Qt::CTRL | Qt::Key_P}, ExtraText::KeyPrint, &W::printByKey},
        {{Qt::CTRL | Qt::Key_O}, ExtraText::KeyOpenFolder, &W::OnSlotsfolder_open},
        {{Qt::CTRL | Qt::SHIFT | Qt::Key_O}, ExtraText::KeyOpenFile, &W::OnSlotsfile_open},
        {{Qt::Key_F1, Qt::Key_Question}, ExtraText::KeyHelp, &W::toggleKeyHelp},
        {{Qt::Key_C}, ExtraText::KeyFollowMap, [](W& w) { w.map()->resumeFollowing(); }},
        {{Qt::Key_T}, ExtraText::KeyTripMode, [](W& w) { return w.tripMode()->toggle(); }},
        {{Qt::Key_G}, ExtraText::KeyTripGraph, [](W& w) { return w.tripMode()->toggleGraph(); }},
        {{Qt::Key_L}, ExtraText::KeyLibrary, [](W& w) { w.library()->showView(); }},
    };
    return rows;
}

// Builds the text from left to right. For F, Return and Enter it starts with F, joins Return to it
// through the "or" text, and leaves Enter out because Return is in the same row. A row with Enter
// but no Return would still show Enter.
QString keyNames(const KeyRow& row)
{
    QString names;
    for (const QKeySequence& key : row.keys) {
        // Return and Enter are one key to the user.
        if (key == QKeySequence(Qt::Key_Enter) && row.keys.contains(QKeySequence(Qt::Key_Return)))
            continue;
        const QString name = key.toString(QKeySequence::NativeText);
        // Both names go in with one arg() call, so a percent sign inside a key's name is not taken
        // for a place marker.
        names = names.isEmpty() ? name : extraText(ExtraText::KeyKeysOr).arg(names, name);
    }
    return names;
}

QString keyNamesFor(ExtraText help)
{
    for (const KeyRow& row : viewerKeyRows())
        if (row.help == help)
            return keyNames(row);
    return QString();
}

KeyTable::KeyTable(MainWindow* window, const QList<KeyRow>& rows)
    : QObject(window)
    , window(window)
    , table(rows)
{
    // One shortcut per key: two shortcuts of one key would be ambiguous to the
    // shortcut map, and neither would fire.
    QList<QKeySequence> bound;
    for (const KeyRow& row : table) {
        for (const QKeySequence& key : row.keys) {
            // Esc stands in two rows but gets one shortcut. The later row is not lost, because
            // dispatch() looks the key up in the whole table again.
            if (bound.contains(key))
                continue;
            bound << key;
            auto* shortcut = new QShortcut(key, window);
            shortcut->setContext(Qt::WindowShortcut);
            // The first row that holds a key decides whether it repeats; the flag of a later row
            // with the same key has no effect.
            shortcut->setAutoRepeat(row.repeat == KeyRow::Repeats);
            // The key is captured by value, and the connection ends with this object, so no press
            // reaches a table that is gone.
            connect(shortcut, &QShortcut::activated, this, [this, key] { dispatch(key); });
        }
    }
}

// An action runs as part of the test, and only if its row holds the key. When escape() answers
// false, the same Esc press goes on to clearing the marks; when it answers true, the loop ends
// there and the marks stay.
bool KeyTable::dispatch(const QKeySequence& key)
{
    for (const KeyRow& row : table)
        if (row.keys.contains(key) && row.action(*window))
            return true;
    return false;
}
